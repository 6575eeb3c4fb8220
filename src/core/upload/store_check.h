#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/common/callbacks.h"
#include "core/upload/list_check.h"
#include "core/upload/summary.h"
#include "core/upload/upload_file.h"
#include "core/upload/upload_run.h"

namespace lumora {

class ArrivingFiles;

// A photo the service accepted, or whose answer was lost: the file, and the name it went under.
struct AcceptedPhoto {
    std::size_t file = 0;  // the run's place of the photo
    std::string sent_name = {};
    double order = 0;         // its place among the run's stores (RunList)
    bool answered = true;     // false: its answer was lost, and it is not counted yet
    bool sent_again = false;  // by the check; its first place stays, unasked
    int resends = 0;          // by the check, after lost answers
    std::uintmax_t original_size = 0;
    std::string original_sha256 = {};
};

// What the check needs of its run.
struct StoreCheckSeams {
    std::function<RunFile(std::size_t file)> file;
    // The names the service's list shows now; none when it has no list. Throws when no usable
    // answer came.
    std::function<std::optional<std::set<std::string>>()> listing;
    std::function<void(const std::string& line)> notice;
    // A photo ends (counted uploaded or failed, with its line).
    std::function<void(const std::string& name, bool ok, const std::string& error)> count;
    // A photo counted uploaded turned out not to be stored.
    std::function<void(const std::string& name, const std::string& error)> recount_as_failed;
    // A photo whose answer was lost is stored after all.
    std::function<void(const std::string& name)> answer_lost;
    std::function<void(const PhotoSend& send)> record_stored;
    // Sends a photo once more (as upload_photo does).
    std::function<SendEnd(PhotoSend& send)> send;
    // The service answered the photo of this name as stored: its place among the run's stores.
    std::function<double(const std::string& name)> stored;
    ArrivingFiles* arriving = nullptr;  // a Drive import's downloads, fetched again to resend
    SleepFn sleep;
    CancelFn cancel;
    long long upload_retries = 0;
};

// The check after the sending: the photos accepted since the last check read against the
// service's list. One it shows is confirmed; one missing while a photo accepted after it is
// shown goes once more, and counts as failed when it is missing so again; one the list does not
// show yet is asked about again after growing waits, then reported unconfirmed. A list that
// shows none of the run's photos tells nothing: the check says so and changes nothing.
class StoreCheck {
  public:
    explicit StoreCheck(StoreCheckSeams seams) : seams_(std::move(seams)) {}

    void accepted(AcceptedPhoto photo) { accepted_.push_back(std::move(photo)); }
    // Checks the photos accepted since the last check; the summary takes what it found
    // (cancelled, inconclusive, unconfirmed).
    void check(UploadSummary& summary);

  private:
    enum class Again { Stored, Failed, Cancelled };
    Again send_again(std::size_t at, UploadSummary& summary);
    ListReading read_accepted(const std::optional<std::set<std::string>>& listed) const;
    void fail(const AcceptedPhoto& photo, const std::string& error);
    void confirm_unanswered(AcceptedPhoto& photo);
    std::optional<std::set<std::string>> listing();
    std::string name_of(const AcceptedPhoto& photo) const {
        return seams_.file(photo.file).display_name;
    }

    StoreCheckSeams seams_;
    // The photos counted uploaded and those whose answer was lost, as they ended. A photo sent
    // again by the check is added once more.
    std::vector<AcceptedPhoto> accepted_;
    std::size_t checked_ = 0;  // accepted_ before this place were checked
    // A list that showed none of the run's photos after every wait is asked once only from then
    // on: it does not follow the stores, and waiting for it costs every later check its time.
    bool list_follows_stores_ = true;
};

}  // namespace lumora
