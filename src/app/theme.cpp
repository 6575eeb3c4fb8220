#include "app/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "app/accent_focus_ring.h"
#include "core/startup/paths.h"

namespace lumora {
namespace {

QFont make_font(const QString& family, int points, bool bold = false) {
    QFont font(family, points);
    font.setBold(bold);
    return font;
}

QString font_rule(const QFont& font) {
    return QStringLiteral("font-family: \"%1\"; font-size: %2pt; font-weight: %3;")
        .arg(font.family())
        .arg(font.pointSize())
        .arg(font.bold() ? QStringLiteral("bold") : QStringLiteral("normal"));
}

// The styles table as a style sheet; later rules refine earlier ones.
QString build_style_sheet(const ThemeFonts& fonts) {
    const QString bg = THEME.bg;
    const QString header = THEME.header;
    QString sheet;
    // Plain widgets take `bg`, `text` and the base font from the palette and application font.
    sheet +=
        QStringLiteral("QFrame[lumoraStyle=\"header\"] { background-color: %1; }\n").arg(header);
    sheet +=
        QStringLiteral("QLabel[lumoraStyle=\"title\"] { background-color: %1; color: %2; %3 }\n")
            .arg(header, THEME.header_text, font_rule(fonts.title));
    sheet += QStringLiteral(
                 "QLabel[lumoraStyle=\"subtitle\"] { background-color: %1; color: #ccfbf1; %2 }\n")
                 .arg(header, font_rule(fonts.subtitle));
    sheet += QStringLiteral("QLabel[lumoraStyle=\"muted\"] { background-color: %1; color: %2; }\n")
                 .arg(bg, THEME.muted);
    // Texts that report a problem stand out from ordinary hints.
    sheet += QStringLiteral("QLabel[tone=\"error\"] { color: %1; }\n").arg(THEME.error);
    sheet += QStringLiteral("QLabel[tone=\"attention\"] { color: %1; font-weight: bold; }\n")
                 .arg(THEME.attention);
    // Titled frames: a thin line with the title set into it, on `bg`.
    sheet += QStringLiteral(
                 "QGroupBox { background-color: %1; border: 1px solid #cfd8e3; border-radius: 4px;"
                 " margin-top: 10px; padding-top: 4px; }\n"
                 "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                 " left: 8px; padding: 0px 4px; color: %2; }\n")
                 .arg(bg, THEME.text);
    sheet += QStringLiteral("QPushButton { padding: 5px 12px; }\n");
    sheet +=
        QStringLiteral(
            "QPushButton[lumoraStyle=\"accent\"] { padding: 4px 11px; border-radius: 4px;"
            " background-color: %1; color: #ffffff; border: 2px solid %1; }\n"
            "QPushButton[lumoraStyle=\"accent\"]:hover, QPushButton[lumoraStyle=\"accent\"]:pressed"
            " { background-color: %2; border-color: %2; }\n"
            // Focus: a dark ring in place of the border (AccentFocusRing adds a white one inside
            // it), so that one of the two stands out from the accent fill and from the page
            // alike; no dotted frame around the text.
            "QPushButton[lumoraStyle=\"accent\"]:focus { border: 2px solid %3; outline: none; }\n"
            // Fusion's own disabled look, which a styled button would otherwise lose.
            "QPushButton[lumoraStyle=\"accent\"]:disabled { background-color: #eceff3;"
            " color: #a0a9b4; border: 1px solid #c9d0d8; }\n")
            .arg(THEME.accent, THEME.accent_hover, THEME.focus_ring);
    sheet += QStringLiteral("QProgressBar { min-height: 12px; max-height: 12px; }\n");
    sheet += QStringLiteral("QTabWidget::pane { border: 0px; background-color: %1; }\n").arg(bg);
    sheet += QStringLiteral("QTabWidget::tab-bar { left: 0px; }\n");
    sheet += QStringLiteral("QTabBar { background-color: %1; }\n").arg(bg);
    sheet += QStringLiteral(
                 "QTabBar::tab { padding: 5px 14px; background-color: #e6ebf1; color: %1;"
                 " border: 1px solid #cfd8e3; border-bottom: 0px; border-top-left-radius: 4px;"
                 " border-top-right-radius: 4px; margin-right: 2px; }\n"
                 "QTabBar::tab:selected { background-color: %2; }\n"
                 // The focused tab bar underlines its current tab's title.
                 "QTabBar::tab:focus { text-decoration: underline; color: %3; }\n"
                 "QTabBar::tab:!selected { margin-top: 2px; }\n")
                 .arg(THEME.text, bg, THEME.focus_ring);
    sheet += QStringLiteral(
                 "QTextEdit[lumoraStyle=\"log\"] { background-color: %1; color: %2;"
                 " selection-background-color: %3; border: 2px solid %1; }\n"
                 // Focused, the log is framed in the accent, which stands out from the log's
                 // dark background and from the page.
                 "QTextEdit[lumoraStyle=\"log\"]:focus { border: 2px solid %3; }\n")
                 .arg(THEME.log_bg, THEME.log_text, THEME.accent);
    return sheet;
}

}  // namespace

ThemeFonts theme_fonts() {
    if (current_os() == OsKind::MacOS) {
        return {make_font("Helvetica Neue", 11), make_font("Helvetica Neue", 17, true),
                make_font("Helvetica Neue", 11), make_font("Menlo", 10)};
    }
    return {make_font("Segoe UI", 10), make_font("Segoe UI", 16, true), make_font("Segoe UI", 10),
            make_font("Consolas", 9)};
}

AppliedTheme apply_theme(QWidget* root) {
    const ThemeFonts fonts = theme_fonts();

    // Fusion is the flat built-in theme; when it is missing the current style stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }

    // Enabled and inactive widgets take the theme; disabled ones keep Fusion's greyed look.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(THEME.bg));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, QColor(THEME.text));
        palette.setColor(group, QPalette::Text, QColor(THEME.text));
        palette.setColor(group, QPalette::ButtonText, QColor(THEME.text));
        palette.setColor(group, QPalette::Highlight, QColor(THEME.accent));
    }
    QApplication::setPalette(palette);
    QApplication::setFont(fonts.base);

    const QString sheet = build_style_sheet(fonts);
    if (auto* app = qobject_cast<QApplication*>(QApplication::instance())) {
        app->setStyleSheet(sheet);  // dialogs opened later share the look
        if (!app->findChild<AccentFocusRing*>()) app->installEventFilter(new AccentFocusRing(app));
    }
    if (root) {
        QPalette root_palette = root->palette();
        root_palette.setColor(QPalette::Window, QColor(THEME.bg));
        root->setPalette(root_palette);
        root->setAutoFillBackground(true);
    }
    return {sheet, fonts.log};
}

}  // namespace lumora
