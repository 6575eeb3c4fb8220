#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace lumora {

struct ThemeColours {
    const char* bg = "#f4f7fb";
    const char* header = "#0f766e";
    const char* header_text = "#ffffff";
    const char* text = "#1f2937";
    const char* muted = "#5b6b7c";
    const char* accent = "#0f766e";
    const char* accent_hover = "#0d5f59";
    const char* log_bg = "#0f172a";
    const char* log_text = "#e2e8f0";
    const char* error = "#b91c1c";       // error hints
    const char* attention = "#b45309";   // a lost connection in the status line
    const char* focus_ring = "#0f172a";  // the keyboard focus on accent buttons and tabs
};
inline constexpr ThemeColours THEME{};

struct ThemeFonts {
    QFont base, title, subtitle, log;
};
ThemeFonts theme_fonts();

// The style set and the log font; start-up uses only the log font.
struct AppliedTheme {
    QString style_sheet;
    QFont log_font;
};

// Fusion style, THEME colours, fonts per system and the styles table. Widgets opt into the
// named styles with the dynamic property "lumoraStyle" = header | title | subtitle | muted |
// accent.
AppliedTheme apply_theme(QWidget* root);

}  // namespace lumora
