#pragma once
// Start-up of the user interface, shared by the program and its tests so that both run the same
// window: the style, the QML module, and the window's size, place and title.
#include <QQmlApplicationEngine>
#include <QUrl>

class QQuickWindow;

namespace zelk {

inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 800;
inline constexpr int kMinimumWindowHeight = 700;

// Before the engine exists: the Material style.
void configureUserInterface();
// The root frame of the QML module.
QUrl mainQmlUrl();
// Lets the engine find the module in the program's resources (where the files of its
// subfolders import it from).
void configureEngine(QQmlEngine& engine);
// Opens `section` ("pro" for the professional encryption mode) and switches to `language`, where
// given, and narrows the side menu; unknown values are ignored.
void applyStartOptions(QQmlApplicationEngine& engine, const QString& section,
                       const QString& language, bool narrowMenu = false);
// Brings the window back from full screen, maximised or minimised, sizes it to 1200 x 800,
// centres it in the primary screen's available area, sets its minimum size and title, then shows
// and focuses it.
void prepareWindow(QQuickWindow* window);

}  // namespace zelk
