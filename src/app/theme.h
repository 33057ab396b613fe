#pragma once
// The look of the program in one place: its colours, the sizes its screens share, and the
// window's geometry. Screens read them through the Theme singleton; the window's start-up
// (app_frame.cpp) reads the same constants, so each value is written once.
//
// The sizes below are those of the screens at the reference font (9 pt at 96 dpi, 12 pixels). The
// Theme scales every one of them by the application font's pixel size over that reference, so
// that a larger desktop font (or a higher font dpi) makes texts, gaps and controls grow
// together. The window's own size and minimum do not scale: the screens scroll instead.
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
// The hint inside an empty field: dimmer than what is typed, still readable (white at 60 %).
inline constexpr QRgb kPlaceholderText = 0x99FFFFFF;
// The fill of the filled buttons: dark enough that their white texts read on it (4.5:1) even under
// the white veil Material lays over a focused or hovered button.
inline constexpr QRgb kButtonFill = 0xFF155E9A;
// The marks of check boxes, radio buttons, switches and sliders: darker than the accent, so that
// a check mark reads on it, and still 3:1 against the cards they sit on.
inline constexpr QRgb kControlFill = 0xFF1C78BE;
// The white veil over a hovered or pressed menu entry or card.
inline constexpr double kMenuHoverOpacity = 0.05;
inline constexpr double kMenuPressedOpacity = 0.12;
inline constexpr double kCardHoverOpacity = 0.04;
inline constexpr double kCardPressedOpacity = 0.10;

// Sizes at the reference font.
inline constexpr int kReferenceFontPixelSize = 12;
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
// Keyboard focus: an outline of this width in the focus colour, this far outside the control.
inline constexpr int kFocusRingWidth = 2;
inline constexpr int kFocusRingGap = 3;
inline constexpr QRgb kFocusRing = kAccent;
inline constexpr int kToolTipDelay = 500;

// The texts: the body (Material's own size for its controls), and the larger and smaller ones.
inline constexpr int kFontSize = 14;
inline constexpr int kSmallFontSize = 12;
inline constexpr int kMonospaceFontSize = 15;
inline constexpr int kHeadingFontSize = 16;
inline constexpr int kSubtitleFontSize = 18;
inline constexpr int kBarTitleFontSize = 20;
inline constexpr int kTitleFontSize = 24;
inline constexpr int kDisplayFontSize = 28;
// The gaps between and around the screens' parts.
inline constexpr int kSpacingTiny = 4;
inline constexpr int kSpacingSmall = 8;
inline constexpr int kSpacingMedium = 12;
inline constexpr int kSpacing = 16;
inline constexpr int kSpacingLarge = 24;
inline constexpr int kPageMargin = 32;
// The controls' heights.
inline constexpr int kButtonHeight = 52;
inline constexpr int kControlHeight = 48;
inline constexpr int kFieldHeight = 44;
inline constexpr int kSmallButtonSize = 28;
inline constexpr int kTitleBarHeight = 56;
inline constexpr int kFileAreaHeight = 200;
inline constexpr int kHomeCardHeight = 84;

// The screens' fields, panels and messages.
inline constexpr QRgb kFieldBackground = 0xFF262626;
inline constexpr QRgb kShadow = 0x66000000;
// Error texts and marks, readable on every background of the screens.
inline constexpr QRgb kDanger = 0xFFF06A6A;
inline constexpr QRgb kSuccess = 0xFF3FAE5A;
// The fills of the on-screen keyboard's backspace and "Done": dark enough for white on them.
inline constexpr QRgb kDangerFill = 0xFFC62828;
inline constexpr QRgb kSuccessFill = 0xFF2E7D32;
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
inline constexpr int kStrengthBarWidth = 40;
inline constexpr int kStrengthBarHeight = 6;
// How long a transient message stays, in ms; one that offers an action stays longer, and never
// goes while the pointer rests on it or the keyboard's focus is in it.
inline constexpr int kMessageDuration = 4000;
inline constexpr int kActionMessageDuration = 15000;

inline constexpr QSize kWindowSize{1200, 800};
inline constexpr QSize kMinimumWindowSize{1200, 700};

// The application font's pixel size over the reference: 1 at 9 pt and 96 dpi, 1.5 at 144 dpi or
// 13.5 pt. Kept within reason (0.75 to 4), so that a broken font setting leaves a usable window.
double fontScale();

}  // namespace zelk::theme

namespace zelk {

#define ZELK_THEME_COLOUR(name, constant)     \
  Q_PROPERTY(QColor name READ name CONSTANT)  \
 public:                                      \
  static QColor name() {                      \
    return QColor::fromRgba(theme::constant); \
  }

// A size at the reference font, scaled by the application font's.
#define ZELK_THEME_SIZE(name, constant)   \
  Q_PROPERTY(int name READ name CONSTANT) \
 public:                                  \
  int name() const {                      \
    return scaled(theme::constant);       \
  }

#define ZELK_THEME_VALUE(type, name, constant) \
  Q_PROPERTY(type name READ name CONSTANT)     \
 public:                                       \
  static type name() {                         \
    return theme::constant;                    \
  }

class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  ZELK_THEME_COLOUR(background, kBackground)
  ZELK_THEME_COLOUR(accent, kAccent)
  ZELK_THEME_COLOUR(menuBackground, kMenuBackground)
  ZELK_THEME_COLOUR(cardBackground, kCardBackground)
  ZELK_THEME_COLOUR(cardBorder, kCardBorder)
  ZELK_THEME_COLOUR(text, kText)
  ZELK_THEME_COLOUR(highlight, kHighlight)
  ZELK_THEME_COLOUR(placeholderText, kPlaceholderText)
  ZELK_THEME_COLOUR(buttonFill, kButtonFill)
  ZELK_THEME_COLOUR(controlFill, kControlFill)
  ZELK_THEME_COLOUR(focusRing, kFocusRing)
  ZELK_THEME_COLOUR(fieldBackground, kFieldBackground)
  ZELK_THEME_COLOUR(shadow, kShadow)
  ZELK_THEME_COLOUR(danger, kDanger)
  ZELK_THEME_COLOUR(success, kSuccess)
  ZELK_THEME_COLOUR(dangerFill, kDangerFill)
  ZELK_THEME_COLOUR(successFill, kSuccessFill)
  ZELK_THEME_COLOUR(panelBackground, kPanelBackground)
  ZELK_THEME_COLOUR(messageBackground, kMessageBackground)
  ZELK_THEME_VALUE(double, textOpacity, kTextOpacity)
  ZELK_THEME_VALUE(double, menuHoverOpacity, kMenuHoverOpacity)
  ZELK_THEME_VALUE(double, menuPressedOpacity, kMenuPressedOpacity)
  ZELK_THEME_VALUE(double, cardHoverOpacity, kCardHoverOpacity)
  ZELK_THEME_VALUE(double, cardPressedOpacity, kCardPressedOpacity)
  ZELK_THEME_VALUE(double, hoverOpacity, kHoverOpacity)
  ZELK_THEME_VALUE(double, lockedOpacity, kLockedOpacity)
  ZELK_THEME_VALUE(int, menuAnimationDuration, kMenuAnimationDuration)
  ZELK_THEME_VALUE(int, toolTipDelay, kToolTipDelay)
  ZELK_THEME_VALUE(int, messageDuration, kMessageDuration)
  ZELK_THEME_VALUE(int, actionMessageDuration, kActionMessageDuration)
  ZELK_THEME_SIZE(menuWidthWide, kMenuWidthWide)
  ZELK_THEME_SIZE(menuWidthNarrow, kMenuWidthNarrow)
  ZELK_THEME_SIZE(logoSizeWide, kLogoSizeWide)
  ZELK_THEME_SIZE(logoSizeNarrow, kLogoSizeNarrow)
  ZELK_THEME_SIZE(menuEntryHeight, kMenuEntryHeight)
  ZELK_THEME_SIZE(menuArrowIconSize, kMenuArrowIconSize)
  ZELK_THEME_SIZE(iconSize, kIconSize)
  ZELK_THEME_SIZE(cardRadius, kCardRadius)
  ZELK_THEME_SIZE(cardIconSize, kCardIconSize)
  ZELK_THEME_SIZE(cardTitleFontSize, kCardTitleFontSize)
  ZELK_THEME_SIZE(focusRingWidth, kFocusRingWidth)
  ZELK_THEME_SIZE(focusRingGap, kFocusRingGap)
  ZELK_THEME_SIZE(fontSize, kFontSize)
  ZELK_THEME_SIZE(smallFontSize, kSmallFontSize)
  ZELK_THEME_SIZE(monospaceFontSize, kMonospaceFontSize)
  ZELK_THEME_SIZE(headingFontSize, kHeadingFontSize)
  ZELK_THEME_SIZE(subtitleFontSize, kSubtitleFontSize)
  ZELK_THEME_SIZE(barTitleFontSize, kBarTitleFontSize)
  ZELK_THEME_SIZE(titleFontSize, kTitleFontSize)
  ZELK_THEME_SIZE(displayFontSize, kDisplayFontSize)
  ZELK_THEME_SIZE(spacingTiny, kSpacingTiny)
  ZELK_THEME_SIZE(spacingSmall, kSpacingSmall)
  ZELK_THEME_SIZE(spacingMedium, kSpacingMedium)
  ZELK_THEME_SIZE(spacing, kSpacing)
  ZELK_THEME_SIZE(spacingLarge, kSpacingLarge)
  ZELK_THEME_SIZE(pageMargin, kPageMargin)
  ZELK_THEME_SIZE(buttonHeight, kButtonHeight)
  ZELK_THEME_SIZE(controlHeight, kControlHeight)
  ZELK_THEME_SIZE(fieldHeight, kFieldHeight)
  ZELK_THEME_SIZE(smallButtonSize, kSmallButtonSize)
  ZELK_THEME_SIZE(titleBarHeight, kTitleBarHeight)
  ZELK_THEME_SIZE(fileAreaHeight, kFileAreaHeight)
  ZELK_THEME_SIZE(homeCardHeight, kHomeCardHeight)
  ZELK_THEME_SIZE(fieldRadius, kFieldRadius)
  ZELK_THEME_SIZE(questionListHeight, kQuestionListHeight)
  ZELK_THEME_SIZE(strengthBarWidth, kStrengthBarWidth)
  ZELK_THEME_SIZE(strengthBarHeight, kStrengthBarHeight)
  Q_PROPERTY(double fontScale READ fontScale CONSTANT)
  Q_PROPERTY(QVariantList strengthColors READ strengthColors CONSTANT)
  Q_PROPERTY(int windowWidth READ windowWidth CONSTANT)
  Q_PROPERTY(int windowHeight READ windowHeight CONSTANT)
  Q_PROPERTY(int minimumWindowWidth READ minimumWindowWidth CONSTANT)
  Q_PROPERTY(int minimumWindowHeight READ minimumWindowHeight CONSTANT)

 public:
  // Made by the QML engine the first time a screen reads it; its sizes follow the application
  // font as it is then.
  static Theme* create(QQmlEngine*, QJSEngine*);
  explicit Theme(double fontScale, QObject* parent = nullptr)
      : QObject(parent), _fontScale(fontScale) {}

  double fontScale() const { return _fontScale; }
  // A size of the screens' own at the reference font (a gap, a control's side), at the
  // application font's.
  Q_INVOKABLE int scaled(double referencePixels) const {
    return qRound(referencePixels * _fontScale);
  }

  static QVariantList strengthColors() {
    QVariantList colours;
    for (QRgb c : theme::kStrengthColors) colours << QColor::fromRgba(c);
    return colours;
  }
  static int windowWidth() { return theme::kWindowSize.width(); }
  static int windowHeight() { return theme::kWindowSize.height(); }
  static int minimumWindowWidth() { return theme::kMinimumWindowSize.width(); }
  static int minimumWindowHeight() { return theme::kMinimumWindowSize.height(); }

 private:
  double _fontScale;
};

#undef ZELK_THEME_COLOUR
#undef ZELK_THEME_SIZE
#undef ZELK_THEME_VALUE

}  // namespace zelk
