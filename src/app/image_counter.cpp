/*
 * Lists a folder's images in background work and, when there is something to check names against,
 * plans which of them a run would send. The listing and the decided names travel with the counts,
 * so the run can work from the same data. Each request carries a generation number, and an answer
 * is emitted only while its number is still the current one.
 */
#include "app/image_counter.h"

#include <exception>
#include <functional>

#include "app/background_work.h"
#include "core/common/path_text.h"
#include "core/net/service.h"
#include "core/photo/image_files.h"
#include "core/upload/name_collisions.h"
#include "core/upload/name_plan.h"
#include "core/upload/session_ledger.h"
#include "core/upload/upload_folder.h"
#include "core/upload/upload_ledger.h"

namespace lumora {
namespace {

FolderPhotos look_at(const std::filesystem::path& folder, const TakenNameCheck& check) {
    FolderPhotos photos;
    try {
        auto listing = std::make_shared<const ImageCollection>(collect_images(folder));
        photos.listing = listing;
        const std::vector<std::filesystem::path>& files = listing->files;
        photos.count = static_cast<long long>(files.size());
        for (const NameCollision& collision : find_name_collisions(files)) {
            photos.same_names.push_back(
                {QString::fromStdString(relative_name(files[collision.first], folder)),
                 QString::fromStdString(relative_name(files[collision.later], folder))});
        }
        // Stands when no names are checked; the plan below replaces it.
        photos.to_send = photos.count;
        if (check.ledger || !check.on_service.empty()) {
            // The validation's list may be older than this computer's own uploads of the
            // session; the names the ledger knows are on the event too.
            std::set<std::string> on_service = check.on_service;
            // Works on a copy of the list, extended before planning because the plan reads the
            // completed set.
            if (check.ledger) {
                for (const auto& file : files) {
                    const std::string name = wire_name(path_shown(file.filename()));
                    if (check.ledger->find(check.event_code, check.email, name))
                        on_service.insert(name);
                }
                // As the run reads the list: the names this computer stored, in its spelling.
                SessionLedger(check.ledger, check.event_code, check.email, [](const std::string&) {
                }).add_recorded_in_service_spelling(on_service);
            }
            auto decided = std::make_shared<DecidedNames>();
            decided->plan = plan_names(files, NamePlanSources{&on_service, check.ledger.get(),
                                                              check.event_code, check.email});
            decided->event_code = check.event_code;
            decided->email = check.email;
            const std::vector<PlannedName>& plan = decided->plan;
            photos.to_send = 0;
            for (std::size_t i = 0; i < files.size(); ++i) {
                // The plan is read by index, so it must hold one entry per file, in the order of
                // the files. Ten files with six to send, two to skip, one taken and one repeated
                // name give to_send 6 and on_event 2, while count stays 10.
                switch (plan[i].decision) {
                    case NameDecision::Send:
                        ++photos.to_send;
                        break;
                    case NameDecision::Skip:
                        ++photos.on_event;
                        break;
                    case NameDecision::TakenByOther:
                        photos.taken_names.push_back(
                            QString::fromStdString(relative_name(files[i], folder)));
                        break;
                    // Counted in neither total; repeated names within the folder are reported
                    // through same_names.
                    case NameDecision::SameNameInRun:
                        break;
                }
            }
            // Moved only after planning, which was handed a pointer to this set.
            decided->on_service = std::move(on_service);
            photos.decided = std::move(decided);
        }
    } catch (const std::exception& failure) {
        // Drops whatever was filled in before the failure, so an error never comes with partial
        // counts or a listing.
        photos = FolderPhotos{};
        photos.error = QString::fromStdString(failure.what());
    }
    return photos;
}

}  // namespace

ImageCounter::ImageCounter(QObject* parent) : QObject(parent), work_(new BackgroundWork(this)) {}

void ImageCounter::count(const std::filesystem::path& folder, TakenNameCheck check) {
    // Two quick calls get 1 and 2; when the first answer arrives, 1 no longer matches and it is
    // dropped. Calling forget() has the same effect without starting new work.
    const long long generation = ++generation_;
    work_->run_then<FolderPhotos>(
        [folder, check = std::move(check)](const CancelFn&) { return look_at(folder, check); },
        [this, folder, generation](FolderPhotos photos) {
            if (generation == generation_) Q_EMIT counted(folder, photos);
        });
}

}  // namespace lumora
