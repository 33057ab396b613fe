#pragma once
// Start-up of the user interface, shared by the program and its tests so that both run the same
// window: the style, the QML module, and the window's size, place and title.
#include <QMargins>
#include <QPoint>
#include <QQmlApplicationEngine>
#include <QRect>
#include <QSize>
#include <QUrl>

class QQuickWindow;

namespace zelk {

// Before the engine exists: the Material style.
void configureUserInterface();
// The root frame of the QML module.
QUrl mainQmlUrl();
// Lets the engine find the module in the program's resources (where the files of its
// subfolders import it from).
void configureEngine(QQmlEngine& engine);
// Opens `section` ("pro" for the professional encryption mode; a tool opens the tools group) and
// switches to `language`, where given, and narrows the side menu; unknown values are ignored.
void applyStartOptions(QQmlApplicationEngine& engine, const QString& section,
                       const QString& language, bool narrowMenu = false);

// Where the window opens in a screen's available area.
struct WindowGeometry {
  QSize size;
  QSize minimumSize;
  QPoint position;
  // Whether `position` is that of the frame (title bar included) or of the contents.
  bool positionIncludesFrame = false;
  bool operator==(const WindowGeometry&) const = default;
};
// An area that holds 1200 x 800 gets exactly that, centred, with the minimum 1200 x 700. A smaller
// one gets size and minimum clamped to it less the frame (where known), the frame placed inside
// it: centred where there is room, at the area's top left where the window fills it, so the title
// bar is never off screen.
WindowGeometry windowGeometryFor(const QRect& availableArea, const QMargins& frame = {});

// Brings the window back from full screen, maximised or minimised, sizes and places it by
// windowGeometryFor() in the primary screen's available area, sets its minimum size and title,
// then shows and focuses it.
void prepareWindow(QQuickWindow* window);

// Gives the keyboard's focus to the window's control named `name`, as Tab would (its focus ring
// shows); an unknown name changes nothing.
void focusControl(QQuickWindow* window, const QString& name);

}  // namespace zelk
