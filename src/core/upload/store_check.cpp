#include "core/upload/store_check.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "core/common/errors.h"
#include "core/net/transfer.h"
#include "core/upload/arriving_files.h"

namespace lumora {
namespace {

std::string unlisted_text(const std::string& name) {
    return "The service accepted " + name + " but does not list it";
}

std::string not_stored_text(const std::string& name) {
    return name + " went out, but its answer was lost and the service does not list it";
}

std::string unsettled_text(const std::string& name) {
    return name +
           " went out whole but its answer was lost, and the service's list does not show it; it "
           "was not sent again, so that it is not stored twice";
}

// The waits before the list is asked again while it does not show every photo yet: growing, about
// half a minute in all, so that an index a little behind the stores catches up.
constexpr double LIST_WAITS_SECONDS[] = {2, 5, 10, 13};

}  // namespace

std::optional<std::set<std::string>> StoreCheck::listing() {
    try {
        if (std::optional<std::set<std::string>> listed = seams_.listing()) return listed;
        seams_.notice(
            "The uploads of this run could not be checked against the service: it does not list "
            "the uploaded photos.");
    } catch (const std::exception& failure) {
        seams_.notice(
            std::string("The uploads of this run could not be checked against the service: ") +
            failure.what());
    }
    return std::nullopt;
}

ListReading StoreCheck::read_accepted(const std::optional<std::set<std::string>>& listed) const {
    std::vector<std::size_t> by_order(accepted_.size());
    for (std::size_t i = 0; i < by_order.size(); ++i) by_order[i] = i;
    std::stable_sort(by_order.begin(), by_order.end(), [this](std::size_t a, std::size_t b) {
        return accepted_[a].order < accepted_[b].order;
    });
    std::vector<SentPhoto> sent;
    sent.reserve(by_order.size());
    for (const std::size_t i : by_order) {
        sent.push_back({accepted_[i].sent_name, accepted_[i].answered});
    }
    ListReading in_order = read_list(sent, listed);
    ListReading reading = in_order;
    for (std::size_t k = 0; k < by_order.size(); ++k)
        reading.photos[by_order[k]] = in_order.photos[k];
    return reading;
}

void StoreCheck::fail(const AcceptedPhoto& photo, const std::string& error) {
    if (photo.answered) {
        seams_.recount_as_failed(name_of(photo), error);
    } else {
        seams_.count(name_of(photo), false, error);
    }
}

void StoreCheck::confirm_unanswered(AcceptedPhoto& photo) {
    if (photo.answered) return;
    photo.answered = true;
    seams_.answer_lost(name_of(photo));
    PhotoSend stored;
    stored.name = photo.sent_name;
    stored.original_size = photo.original_size;
    stored.original_sha256 = photo.original_sha256;
    seams_.record_stored(stored);
    seams_.count(name_of(photo), true, "");
}

StoreCheck::Again StoreCheck::send_again(std::size_t at, UploadSummary& summary) {
    AcceptedPhoto again = accepted_[at];
    const RunFile file = seams_.file(again.file);
    if (again.answered) {
        seams_.notice(unlisted_text(file.display_name) + "; it is sent once more.");
    } else {
        ++again.resends;
        seams_.notice(not_stored_text(file.display_name) + "; it is sent again.");
    }
    // A Drive import's photo let its file go once it was sent: it is downloaded again.
    if (seams_.arriving) {
        if (std::optional<std::string> error = seams_.arriving->fetch_again(again.file)) {
            fail(again, unlisted_text(file.display_name) +
                            ", and it could not be downloaded again: " + *error);
            return Again::Failed;
        }
    }
    struct LetGo {
        ArrivingFiles* arriving;
        std::size_t file;
        ~LetGo() {
            if (arriving) arriving->done_with(file);
        }
    } let_go{seams_.arriving, again.file};
    PhotoSend send;
    send.path = file.path;
    send.name = again.sent_name;
    try {
        const SendEnd end = seams_.send(send);
        again.sent_again = true;
        if (end == SendEnd::AnswerUnsettled) {
            again.order = send.lost_at;
        } else {
            again.order = seams_.stored(send.name);
            seams_.record_stored(send);
            if (!again.answered) seams_.count(file.display_name, true, "");
            again.answered = true;
        }
        again.original_size = send.original_size;
        again.original_sha256 = send.original_sha256;
        accepted_.push_back(again);
        return Again::Stored;
    } catch (const Cancelled&) {
        summary.cancelled = true;
        return Again::Cancelled;
    } catch (const std::exception& failure) {
        fail(again, failure.what());
        return Again::Failed;
    }
}

void StoreCheck::check(UploadSummary& summary) {
    const std::size_t from = std::exchange(checked_, accepted_.size());
    if (from == accepted_.size()) return;

    // The places of accepted_ that wait for the list's word.
    std::vector<std::size_t> open;
    for (std::size_t i = from; i < accepted_.size(); ++i) open.push_back(i);
    std::size_t waits = 0;
    ListReading reading;
    while (!open.empty()) {
        const std::optional<std::set<std::string>> listed = listing();
        if (!listed) return;
        reading = read_accepted(listed);
        std::vector<std::size_t> still_open;
        std::vector<std::size_t> missing;
        for (const std::size_t at : open) {
            switch (reading.photos[at]) {
                case ListReading::Photo::Listed:
                    confirm_unanswered(accepted_[at]);
                    break;
                case ListReading::Photo::Missing:
                    missing.push_back(at);
                    break;
                case ListReading::Photo::Lagging:
                    still_open.push_back(at);
                    break;
            }
        }
        open = std::move(still_open);
        for (const std::size_t at : missing) {
            const AcceptedPhoto& gone = accepted_[at];
            const std::string name = name_of(gone);
            // Answered as stored and sent once more, it is still not kept.
            if (gone.sent_again && gone.answered) {
                fail(gone, unlisted_text(name));
                continue;
            }
            // Its answer was lost and it is not stored: sent again as a retry would be (once at
            // least: a connection lost or a hold counts no attempt against a photo either).
            if (!gone.answered && gone.resends >= std::max(1LL, seams_.upload_retries)) {
                fail(gone, not_stored_text(name));
                continue;
            }
            switch (send_again(at, summary)) {
                case Again::Stored:
                    open.push_back(accepted_.size() - 1);
                    break;
                case Again::Failed:
                    break;
                case Again::Cancelled:
                    return;
            }
        }
        // A photo just sent again is looked for at once; otherwise the list gets time.
        if (open.empty() || !missing.empty()) continue;
        if (!list_follows_stores_ || waits == std::size(LIST_WAITS_SECONDS)) break;
        try {
            sleep_unless_cancelled(seams_.sleep, seams_.cancel, LIST_WAITS_SECONDS[waits++]);
        } catch (const Cancelled&) {
            summary.cancelled = true;
            return;
        }
    }
    if (open.empty()) return;
    if (!reading.conclusive) {
        list_follows_stores_ = false;
        summary.list_check_inconclusive = true;
        seams_.notice(LIST_INCONCLUSIVE_LINE);
    }
    for (const std::size_t at : open) {
        const AcceptedPhoto& accepted = accepted_[at];
        const std::string name = name_of(accepted);
        if (!accepted.answered) {
            // Neither stored for sure nor missing for sure: sending it again could store it
            // twice, so it fails in words that say so, and the next run sends it only if the
            // service does not list it then.
            fail(accepted, unsettled_text(name));
            continue;
        }
        if (!reading.conclusive) continue;
        summary.unconfirmed.push_back(name);
        seams_.notice("The service's list does not show " + name +
                      " yet; it was neither sent again nor counted failed.");
    }
}

}  // namespace lumora
