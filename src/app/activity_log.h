#pragma once

#include <QString>
#include <QTextEdit>

namespace lumora {

// The activity log: read-only lines that wrap with a hanging indent (each wrapped line starts
// under the text after its line's mark). It asks for LOG_LINES lines of its font but gives way
// to a shorter window, down to MIN_LOG_LINES. While its end is in view it stays there, through
// new lines and resizes alike.
class ActivityLog : public QTextEdit {
    Q_OBJECT
  public:
    static constexpr int LOG_LINES = 14;
    static constexpr int MIN_LOG_LINES = 3;

    explicit ActivityLog(QWidget* parent = nullptr);

    // Adds one entry, a paragraph per line of it.
    void append_entry(const QString& entry);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    void append_line(const QString& line);
    int height_for_lines(int lines) const;

    bool at_end_ = true;
    bool has_lines_ = false;
};

}  // namespace lumora
