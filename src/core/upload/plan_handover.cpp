/*
 * Sorts the photos of a hand-over into those to send, skip or refuse, and gathers the lines to say
 * about them. The decisions come from a plan made earlier, if it still fits, or from plan_names; a
 * photo listed under its other name is skipped whatever the plan says. Results refer to photos by
 * place in the run's files, or by display name where they are meant for reading.
 */
#include "core/upload/plan_handover.h"

#include "core/upload/name_collisions.h"

namespace lumora {

namespace {

bool still_holds(const DecidedNames* decided, std::size_t files,
                 const std::set<std::string>& on_service, const HandoverRules& rules) {
    // The size test also guards the later plan[i] lookups. The name sets are compared last, so a
    // cheaper mismatch spares walking them.
    return decided != nullptr && decided->plan.size() == files &&
           decided->rename_taken == rules.rename_taken && decided->event_code == rules.event_code &&
           decided->email == rules.email && decided->on_service == on_service;
}

bool known_otherwise(const HandoverRules& rules, std::size_t place,
                     const std::set<std::string>& on_service) {
    if (!rules.also_known_as) return false;
    const std::string other = rules.also_known_as(place);
    return !other.empty() && on_service.count(other) != 0;
}

void skip(Handover& handover, std::size_t place) {
    ++handover.skipped;
    handover.skipped_at.push_back(place);
}

}  // namespace

Handover plan_handover(const RunFiles& files, const std::set<std::string>& on_service,
                       const HandoverRules& rules, const DecidedNames* decided) {
    Handover handover;
    const std::vector<PlannedName> plan =
        still_holds(decided, files.size(), on_service, rules)
            ? decided->plan
            : plan_names(
                  files.size(), [&](std::size_t i) { return files.path(i); },
                  NamePlanSources{&on_service, rules.ledger, rules.event_code, rules.email,
                                  rules.rename_taken});
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PlannedName& planned = plan[i];
        const std::string name = files.display_name(i);
        // Tested before the decision, so it overrides a refusal or a rename: a photo planned as
        // "a-2.jpg" is only counted as skipped, and its new name goes unused.
        if (known_otherwise(rules, i, on_service)) {
            skip(handover, i);
            continue;
        }
        switch (planned.decision) {
            case NameDecision::Skip:
                skip(handover, i);
                break;
            case NameDecision::SameNameInRun: {
                const std::string first = files.display_name(planned.first);
                // The photo gets its error, its place in the list of names and its line together,
                // so the three stay in step.
                handover.refused.push_back({name, name_collision_error(first, name)});
                handover.same_name_later.push_back(name);
                handover.lines.push_back({HandoverLine::Kind::NameCollision, name, first, ""});
                break;
            }
            case NameDecision::TakenByOther:
                // Here planned.name is not the photo's own name but the free one plan_names found,
                // offered in the error as a way to keep both.
                handover.refused.push_back({name, name_taken_error(planned.name)});
                handover.name_taken.push_back(name);
                handover.lines.push_back({HandoverLine::Kind::NameTaken, name, planned.name, ""});
                break;
            case NameDecision::Send:
                handover.to_send.push_back(i);
                // A photo going under its own name gets no entry in new_names; an absent place
                // means the name is unchanged.
                if (!planned.renamed) break;
                handover.new_names.emplace(i, planned.name);
                handover.renamed.push_back({name, planned.name});
                // planned.first is read only for a clash within the run. For a name taken on the
                // service it stays 0 and would point at an unrelated photo.
                handover.lines.push_back(
                    {HandoverLine::Kind::Renamed, name, planned.name,
                     planned.renamed_from == NameDecision::TakenByOther
                         ? "the event holds a different photo of that name."
                         : files.display_name(planned.first) + " has that name."});
                break;
        }
    }
    return handover;
}

}  // namespace lumora
