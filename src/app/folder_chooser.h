#pragma once

#include <QString>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace lumora {

// A folder chooser that opens beside the last folder: in its parent, with it selected, so that
// the next card folder next to it is one click away (inside it, a folders-only chooser would show
// an empty list). Windows' own chooser, which shows no folder as selected, opens in the last
// folder itself instead, so that choosing at once never picks its parent. With `may_be_new`, a
// name that is not there yet may be given, and the chooser can make the folder too. Nothing
// chosen yet (`last_folder` empty): where the system opens it.
std::unique_ptr<QFileDialog> make_folder_chooser(QWidget* parent, const QString& title,
                                                 const QString& last_folder, bool may_be_new);

// Runs the chooser; the folder given, or none when it was closed.
std::optional<QString> run_folder_chooser(QFileDialog& chooser);

}  // namespace lumora
