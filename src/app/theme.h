#pragma once
// The look of the program in one place: its colours, the sizes its screens share, and the
// window's geometry. Screens read them through the Theme singleton; the window's start-up
// (app_frame.cpp) reads the same constants, so each value is written once.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QSize>
#include <QVariantList>

class QQmlEngine;
class QJSEngine;

namespace zelk::theme {

inline constexpr QRgb kBackground = 0xFF1E1E1E;
inline constexpr QRgb kAccent = 0xFF2FA3E6;
inline constexpr QRgb kMenuBackground = 0xFF252526;
inline constexpr QRgb kCardBackground = 0xFF2A2A2A;
inline constexpr QRgb kCardBorder = 0xFF3A3A3A;
inline constexpr QRgb kText = 0xFFFFFFFF;
// The highlighted menu entry: white at alpha 0x1F over the menu.
inline constexpr QRgb kHighlight = 0x1FFFFFFF;
// Secondary texts and the menu's icons and labels.
inline constexpr double kTextOpacity = 0.7;
// The white veil over a hovered or pressed menu entry or card.
inline constexpr double kMenuHoverOpacity = 0.05;
inline constexpr double kMenuPressedOpacity = 0.12;
inline constexpr double kCardHoverOpacity = 0.04;
inline constexpr double kCardPressedOpacity = 0.10;

inline constexpr int kMenuWidthWide = 220;
inline constexpr int kMenuWidthNarrow = 80;
inline constexpr int kLogoSizeWide = 50;
inline constexpr int kLogoSizeNarrow = 40;
// Narrowing and widening the menu: its width, logo, labels and icons move together.
inline constexpr int kMenuAnimationDuration = 200;
inline constexpr int kMenuEntryHeight = 48;
inline constexpr int kMenuArrowIconSize = 20;
inline constexpr int kIconSize = 24;
inline constexpr int kCardRadius = 12;
inline constexpr int kCardIconSize = 36;
inline constexpr int kCardTitleFontSize = 16;
// Keyboard focus: an outline of this width in the accent colour.
inline constexpr int kFocusRingWidth = 2;
inline constexpr int kToolTipDelay = 500;

// The screens' fields, panels and messages.
inline constexpr QRgb kFieldBackground = 0xFF262626;
inline constexpr QRgb kShadow = 0x66000000;
inline constexpr QRgb kDanger = 0xFFE05555;
inline constexpr QRgb kSuccess = 0xFF3FAE5A;
inline constexpr QRgb kPanelBackground = 0xFF202020;
inline constexpr QRgb kMessageBackground = 0xFF323232;
inline constexpr int kFieldRadius = 10;
// A hovered file area: its background at 90 %.
inline constexpr double kHoverOpacity = 0.9;
// A control that takes no input just now (the files while a job runs).
inline constexpr double kLockedOpacity = 0.5;
// The tallest the list of a question about taken names grows before it scrolls.
inline constexpr int kQuestionListHeight = 200;
// The strength bars from weak to strong.
inline constexpr QRgb kStrengthColors[5] = {0xFFE53935, 0xFFFB8C00, 0xFFFDD835, 0xFF9CCC65,
                                            0xFF43A047};
// How long a transient message stays, in ms.
inline constexpr int kMessageDuration = 4000;

inline constexpr QSize kWindowSize{1200, 800};
inline constexpr QSize kMinimumWindowSize{1200, 700};

}  // namespace zelk::theme

namespace zelk {

class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QColor background READ background CONSTANT)
  Q_PROPERTY(QColor accent READ accent CONSTANT)
  Q_PROPERTY(QColor menuBackground READ menuBackground CONSTANT)
  Q_PROPERTY(QColor cardBackground READ cardBackground CONSTANT)
  Q_PROPERTY(QColor cardBorder READ cardBorder CONSTANT)
  Q_PROPERTY(QColor text READ text CONSTANT)
  Q_PROPERTY(QColor highlight READ highlight CONSTANT)
  Q_PROPERTY(double textOpacity READ textOpacity CONSTANT)
  Q_PROPERTY(double menuHoverOpacity READ menuHoverOpacity CONSTANT)
  Q_PROPERTY(double menuPressedOpacity READ menuPressedOpacity CONSTANT)
  Q_PROPERTY(double cardHoverOpacity READ cardHoverOpacity CONSTANT)
  Q_PROPERTY(double cardPressedOpacity READ cardPressedOpacity CONSTANT)
  Q_PROPERTY(int menuWidthWide READ menuWidthWide CONSTANT)
  Q_PROPERTY(int menuWidthNarrow READ menuWidthNarrow CONSTANT)
  Q_PROPERTY(int logoSizeWide READ logoSizeWide CONSTANT)
  Q_PROPERTY(int logoSizeNarrow READ logoSizeNarrow CONSTANT)
  Q_PROPERTY(int menuAnimationDuration READ menuAnimationDuration CONSTANT)
  Q_PROPERTY(int menuEntryHeight READ menuEntryHeight CONSTANT)
  Q_PROPERTY(int menuArrowIconSize READ menuArrowIconSize CONSTANT)
  Q_PROPERTY(int iconSize READ iconSize CONSTANT)
  Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
  Q_PROPERTY(int cardIconSize READ cardIconSize CONSTANT)
  Q_PROPERTY(int cardTitleFontSize READ cardTitleFontSize CONSTANT)
  Q_PROPERTY(int focusRingWidth READ focusRingWidth CONSTANT)
  Q_PROPERTY(int toolTipDelay READ toolTipDelay CONSTANT)
  Q_PROPERTY(QColor fieldBackground READ fieldBackground CONSTANT)
  Q_PROPERTY(QColor shadow READ shadow CONSTANT)
  Q_PROPERTY(QColor danger READ danger CONSTANT)
  Q_PROPERTY(QColor success READ success CONSTANT)
  Q_PROPERTY(QColor panelBackground READ panelBackground CONSTANT)
  Q_PROPERTY(QColor messageBackground READ messageBackground CONSTANT)
  Q_PROPERTY(int fieldRadius READ fieldRadius CONSTANT)
  Q_PROPERTY(double hoverOpacity READ hoverOpacity CONSTANT)
  Q_PROPERTY(double lockedOpacity READ lockedOpacity CONSTANT)
  Q_PROPERTY(int questionListHeight READ questionListHeight CONSTANT)
  Q_PROPERTY(QVariantList strengthColors READ strengthColors CONSTANT)
  Q_PROPERTY(int messageDuration READ messageDuration CONSTANT)
  Q_PROPERTY(int windowWidth READ windowWidth CONSTANT)
  Q_PROPERTY(int windowHeight READ windowHeight CONSTANT)
  Q_PROPERTY(int minimumWindowWidth READ minimumWindowWidth CONSTANT)
  Q_PROPERTY(int minimumWindowHeight READ minimumWindowHeight CONSTANT)

 public:
  // Made by the QML engine the first time a screen reads it.
  static Theme* create(QQmlEngine*, QJSEngine*);
  explicit Theme(QObject* parent = nullptr) : QObject(parent) {}

  static QColor background() { return QColor::fromRgba(theme::kBackground); }
  static QColor accent() { return QColor::fromRgba(theme::kAccent); }
  static QColor menuBackground() { return QColor::fromRgba(theme::kMenuBackground); }
  static QColor cardBackground() { return QColor::fromRgba(theme::kCardBackground); }
  static QColor cardBorder() { return QColor::fromRgba(theme::kCardBorder); }
  static QColor text() { return QColor::fromRgba(theme::kText); }
  static QColor highlight() { return QColor::fromRgba(theme::kHighlight); }
  static double textOpacity() { return theme::kTextOpacity; }
  static double menuHoverOpacity() { return theme::kMenuHoverOpacity; }
  static double menuPressedOpacity() { return theme::kMenuPressedOpacity; }
  static double cardHoverOpacity() { return theme::kCardHoverOpacity; }
  static double cardPressedOpacity() { return theme::kCardPressedOpacity; }
  static int menuWidthWide() { return theme::kMenuWidthWide; }
  static int menuWidthNarrow() { return theme::kMenuWidthNarrow; }
  static int logoSizeWide() { return theme::kLogoSizeWide; }
  static int logoSizeNarrow() { return theme::kLogoSizeNarrow; }
  static int menuAnimationDuration() { return theme::kMenuAnimationDuration; }
  static int menuEntryHeight() { return theme::kMenuEntryHeight; }
  static int menuArrowIconSize() { return theme::kMenuArrowIconSize; }
  static int iconSize() { return theme::kIconSize; }
  static int cardRadius() { return theme::kCardRadius; }
  static int cardIconSize() { return theme::kCardIconSize; }
  static int cardTitleFontSize() { return theme::kCardTitleFontSize; }
  static int focusRingWidth() { return theme::kFocusRingWidth; }
  static int toolTipDelay() { return theme::kToolTipDelay; }
  static QColor fieldBackground() { return QColor::fromRgba(theme::kFieldBackground); }
  static QColor shadow() { return QColor::fromRgba(theme::kShadow); }
  static QColor danger() { return QColor::fromRgba(theme::kDanger); }
  static QColor success() { return QColor::fromRgba(theme::kSuccess); }
  static QColor panelBackground() { return QColor::fromRgba(theme::kPanelBackground); }
  static QColor messageBackground() { return QColor::fromRgba(theme::kMessageBackground); }
  static int fieldRadius() { return theme::kFieldRadius; }
  static double hoverOpacity() { return theme::kHoverOpacity; }
  static double lockedOpacity() { return theme::kLockedOpacity; }
  static int questionListHeight() { return theme::kQuestionListHeight; }
  static QVariantList strengthColors() {
    QVariantList colours;
    for (QRgb c : theme::kStrengthColors) colours << QColor::fromRgba(c);
    return colours;
  }
  static int messageDuration() { return theme::kMessageDuration; }
  static int windowWidth() { return theme::kWindowSize.width(); }
  static int windowHeight() { return theme::kWindowSize.height(); }
  static int minimumWindowWidth() { return theme::kMinimumWindowSize.width(); }
  static int minimumWindowHeight() { return theme::kMinimumWindowSize.height(); }
};

}  // namespace zelk
