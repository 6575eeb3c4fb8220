#include "devserver/endpoints.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "devserver/answers.h"
#include "devserver/fault_player.h"
#include "devserver/incoming.h"

namespace lumora::devserver {

namespace {

using Endpoint = std::function<void(ServerContext&, const Incoming&, httplib::Response&)>;
using Fields = std::map<std::string, std::string>;

// The named fields of a form or multipart body; missing ones become a 422 problem list.
bool form_fields(ServerContext& context, const Incoming& in, httplib::Response& response,
                 const std::vector<std::string>& names, Fields& out) {
    // Gathers every missing name before answering, so the client learns of all of them at once. A
    // field that is present but empty passes. On false the answer is already written and `out` may
    // be partly filled.
    nlohmann::json problems = nlohmann::json::array();
    for (const auto& name : names) {
        auto it = in.fields.find(name);
        if (it == in.fields.end()) {
            problems.push_back(
                field_problem({"body", name}, "field required", "value_error.missing"));
        } else {
            out[name] = it->second;
        }
    }
    if (problems.empty()) return true;
    answer_detail(response, context.sending, 422, problems);
    return false;
}

// The named text members of a JSON body; a body that is not a JSON object, or members that are
// missing or not texts, become a 422 problem list. `optional` members may be absent.
bool json_fields(ServerContext& context, const Incoming& in, httplib::Response& response,
                 const std::vector<std::string>& names, const std::vector<std::string>& optional,
                 Fields& out) {
    nlohmann::json body;
    // Only the JSON library's exceptions become a 422 here; anything else goes on to the server's
    // exception handler.
    try {
        body = in.json_body();
    } catch (const nlohmann::json::exception& error) {
        answer_detail(response, context.sending, 422,
                      nlohmann::json::array(
                          {field_problem({"body"}, std::string("Invalid JSON: ") + error.what(),
                                         "value_error.jsondecode")}));
        return false;
    }
    if (!body.is_object()) {
        answer_detail(response, context.sending, 422,
                      nlohmann::json::array({field_problem({"body"}, "value is not a valid dict",
                                                           "type_error.dict")}));
        return false;
    }
    nlohmann::json problems = nlohmann::json::array();
    // A null member counts as absent: {"email": null} is "field required" when the member is
    // required and is skipped when it is optional. A number is kept as its JSON text, so 42
    // becomes "42"; true, an array or an object is a type problem.
    auto read = [&](const std::string& name, bool required) {
        auto it = body.find(name);
        if (it == body.end() || it->is_null()) {
            if (required) {
                problems.push_back(
                    field_problem({"body", name}, "field required", "value_error.missing"));
            }
        } else if (it->is_string()) {
            out[name] = it->get<std::string>();
        } else if (it->is_number()) {
            out[name] = it->dump();  // as a lenient service would coerce it
        } else {
            problems.push_back(
                field_problem({"body", name}, "str type expected", "type_error.str"));
        }
    };
    for (const auto& name : names) read(name, true);
    // An optional member may be absent, but one of the wrong type still fails the request.
    for (const auto& name : optional) read(name, false);
    if (problems.empty()) return true;
    answer_detail(response, context.sending, 422, problems);
    return false;
}

// The assignment's event and photographer, or an error answer.
Store::Assignment assignment(ServerContext& context, const Fields& fields,
                             httplib::Response& response) {
    // at() throws when a field is absent, so event_code and email must have been read into
    // `fields` first. On a refusal the answer is already written here, and callers only test ok()
    // and return.
    Store::Assignment found = context.store.check(fields.at("event_code"), fields.at("email"));
    if (!found.ok()) {
        answer_detail(response, context.sending, found.refusal.status, found.refusal.detail);
    }
    return found;
}

// Needs neither fields nor an assignment, but still runs inside serve, so faults and logging apply
// to it as well.
void health(ServerContext& context, const Incoming&, httplib::Response& response) {
    answer_json(response, context.sending, 200, {{"status", "ok"}});
}

void validate_upload(ServerContext& context, const Incoming& in, httplib::Response& response) {
    Fields fields;
    if (!form_fields(context, in, response, {"event_code", "email"}, fields)) return;
    auto found = assignment(context, fields, response);
    if (!found.ok()) return;
    nlohmann::json body = {{"event_code", found.event->code},
                           {"event_name", found.event->name},
                           {"photographer_email", found.photographer->email},
                           {"photographer_name", found.photographer->name}};
    if (!found.event->photo_quality.is_null()) body["photo_quality"] = found.event->photo_quality;
    // The service's list, as its index shows it (the list view applies here too).
    body["uploaded_filenames"] = context.list_view.list(
        context.uploads.names_stored(found.event->code, found.photographer->email));
    answer_json(response, context.sending, 200, body);
}

void uploaded_filenames(ServerContext& context, const Incoming& in, httplib::Response& response) {
    Fields fields;
    if (!form_fields(context, in, response, {"event_code", "email"}, fields)) return;
    auto found = assignment(context, fields, response);
    if (!found.ok()) return;
    answer_json(response, context.sending, 200,
                {{"filenames", context.list_view.list(context.uploads.names_stored(
                                   found.event->code, found.photographer->email))}});
}

void upload_file_fast(ServerContext& context, const Incoming& in, httplib::Response& response) {
    Fields fields;
    // The file is looked for before the text fields so that one answer can name everything
    // missing: a body with only "email" gets problems for event_code and file.
    const FilePart* file = in.file("file");
    if (file == nullptr) {
        nlohmann::json problems = nlohmann::json::array();
        for (const char* name : {"event_code", "email"}) {
            if (!in.fields.count(name)) {
                problems.push_back(
                    field_problem({"body", name}, "field required", "value_error.missing"));
            }
        }
        problems.push_back(
            field_problem({"body", "file"}, "field required", "value_error.missing"));
        answer_detail(response, context.sending, 422, problems);
        return;
    }
    // Reached only with a file part present, so a failure here is about the text fields alone.
    if (!form_fields(context, in, response, {"event_code", "email"}, fields)) return;
    auto found = assignment(context, fields, response);
    if (!found.ok()) return;
    // From here on only this checked base name is used, for storing and in the answer, never the
    // raw name the client sent.
    auto name = upload_base_name(file->file_name);
    if (!name) {
        answer_detail(response, context.sending, 400, "Invalid file name");
        return;
    }
    // Comes after every check, so a refused upload is not saved under the event.
    context.uploads.save(found.event->code, found.photographer->email, *name, file->bytes.path());
    answer_json(response, context.sending, 200,
                {{"status", "ok"}, {"filename", *name}, {"size", file->bytes.size()}});
}

void drive_scan(ServerContext& context, const Incoming& in, httplib::Response& response) {
    // Tested before the fields are read, so with Drive turned off even a request that lacks fields
    // gets 404 and not 422.
    if (!context.options.drive_enabled) {
        answer_detail(response, context.sending, 404, "Not Found");
        return;
    }
    Fields fields;
    if (!json_fields(context, in, response, {"event_code", "email", "folder_url"}, {}, fields)) {
        return;
    }
    // The event and photographer are checked before the link, so an unknown photographer gets the
    // store's refusal whatever the folder is.
    if (!assignment(context, fields, response).ok()) return;
    auto scan = context.drive.scan(fields.at("folder_url"));
    if (scan.refusal) {
        answer_detail(response, context.sending, scan.refusal->status, scan.refusal->detail);
        return;
    }
    answer_json(response, context.sending, 200,
                {{"folder_name", scan.folder_name},
                 {"service_account_email", context.store.service_account_email()},
                 {"images", scan.images}});
}

// Knows the same nine extensions as is_image_name. find_file refuses every other file, so
// drive_file does not reach the fallback; an extension added there needs a type here, or its files
// go out as plain bytes.
std::string media_type(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, std::string> TYPES = {
        {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"}, {".png", "image/png"},
        {".gif", "image/gif"},   {".bmp", "image/bmp"},   {".tif", "image/tiff"},
        {".tiff", "image/tiff"}, {".webp", "image/webp"}, {".heic", "image/heic"}};
    auto it = TYPES.find(ext);
    return it == TYPES.end() ? "application/octet-stream" : it->second;
}

void drive_file(ServerContext& context, const Incoming& in, httplib::Response& response) {
    if (!context.options.drive_enabled) {
        answer_detail(response, context.sending, 404, "Not Found");
        return;
    }
    Fields fields;
    // relative_path may be sent and must then be a text or a number, but nothing below reads it:
    // file_id alone picks the file.
    if (!json_fields(context, in, response, {"event_code", "email", "file_id"}, {"relative_path"},
                     fields)) {
        return;
    }
    if (!assignment(context, fields, response).ok()) return;
    auto found = context.drive.find_file(fields.at("file_id"));
    if (found.refusal) {
        answer_detail(response, context.sending, found.refusal->status, found.refusal->detail);
        return;
    }
    // find_file has just seen the file, but it can vanish or turn out unreadable before it is
    // opened, so a false result still needs an answer.
    if (!answer_file(response, context.sending, found.path, media_type(found.path))) {
        answer_detail(response, context.sending, 500, "Could not read the Google Drive file");
    }
}

// Reads the request, logs it, plays any fault for its path, then runs the endpoint.
void serve(ServerContext& context, const Endpoint& endpoint, const httplib::Request& request,
           httplib::Response& response, const httplib::ContentReader* reader) {
    struct InFlight {
        std::atomic<int>& count;
        explicit InFlight(std::atomic<int>& c) : count(c) { ++count; }
        ~InFlight() { --count; }
    } in_flight(context.requests_in_flight);
    Incoming in = read_incoming(request, reader, context.receiving,
                                [&context] { return context.uploads.spool_path(); });
    // A service that is going away while a body arrives answers nothing, as a real one does when
    // it is stopped; the body it got was cut by the stop, not sent malformed.
    if (in.body_error && context.shutdown.requested()) {
        drop_connection(request, response);
        return;
    }
    nlohmann::json step = context.faults.next(request.path);
    nlohmann::json entry = log_entry(in);
    entry["fault"] = step;
    // The client's port tells its connections apart: requests that share one kept it alive.
    entry["connection"] = request.remote_port;
    // A connection whose handshake resumed a TLS session an earlier one made.
    entry["tls_resumed"] = request.ssl != nullptr && SSL_session_reused(request.ssl) == 1;
    context.log.add(std::move(entry));
    if (!step.is_null() && play_fault(context, step, request, response)) return;
    if (accepts_unstored(step)) {
        // A service that says it took the photo and then does not keep it.
        const FilePart* file = in.file("file");
        const auto name = file ? upload_base_name(file->file_name) : std::nullopt;
        answer_json(response, context.sending, 200,
                    {{"status", "ok"}, {"filename", name.value_or("")}, {"size", 0}});
        return;
    }
    if (in.body_error) {
        answer_detail(response, context.sending, 400, *in.body_error);
        return;
    }
    endpoint(context, in, response);
    if (drops_answer(step)) drop_connection(request, response);
    play_after_work(context, step, request, response);
}

}  // namespace

void add_api_endpoints(httplib::Server& server, ServerContext& context) {
    server.Get("/api/health",
               [&context](const httplib::Request& request, httplib::Response& response) {
                   serve(context, health, request, response, nullptr);
               });
    const std::pair<const char*, Endpoint> posts[] = {
        {"/api/photographer/validate-upload", validate_upload},
        {"/api/photographer/uploaded-filenames", uploaded_filenames},
        {"/api/photographer/upload-file-fast", upload_file_fast},
        {"/api/photographer/drive/scan", drive_scan},
        {"/api/photographer/drive/file", drive_file},
    };
    for (const auto& [path, endpoint] : posts) {
        // The endpoint is copied into the handler because `posts` is gone when this function
        // returns. Taking a ContentReader makes the library leave the body unread until serve
        // pulls it in, which lets the receiving throttle set the pace.
        server.Post(path, [&context, endpoint = endpoint](const httplib::Request& request,
                                                          httplib::Response& response,
                                                          const httplib::ContentReader& reader) {
            serve(context, endpoint, request, response, &reader);
        });
    }

    // Whatever the library answers by itself (unknown path, malformed request) gets a detail.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            // The library calls this handler for every status of 400 and above, so answers the
            // endpoints wrote themselves must pass through untouched. The length test covers
            // answers whose content comes from a provider and not from `body`.
            if (!response.body.empty() || response.content_length_ > 0) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            response.set_content(json_text({{"detail", reason_phrase(response.status)}}),
                                 "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            std::string what = "Internal server error";
            try {
                // An exception_ptr can be read only by throwing it again. Something not derived
                // from std::exception has no text to add, so the plain message stays.
                if (error) std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what += std::string(": ") + e.what();
            } catch (...) {
            }
            response.status = 500;
            response.set_content(json_text({{"detail", what}}), "application/json");
        });
}

}  // namespace lumora::devserver
