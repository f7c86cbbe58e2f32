/*
 * Fills the fixed palette and sizes behind the Theme QML singleton. Each nested struct takes its
 * values by constructor, Theme's constructor passes literal colours and numbers once, and the
 * const members keep them for the object's life. RegisterType gives QML a factory that parents
 * each Theme to the engine asking for it.
 */
#include "Theme.h"

#include <QQmlEngine>

#include <utility>

namespace {

// These colours are shared by several groups; as namespace-scope objects they are built during
// static initialisation, before any Theme reads them.
const QColor kWhite(QStringLiteral("#FFFFFF"));
const QColor kGrey(QStringLiteral("#7F7F7F"));
const QColor kBlue(QStringLiteral("#00A5E7"));
const QColor kOrange(QStringLiteral("#FFAA01"));
const QColor kBlack(QStringLiteral("#000000"));

} // namespace

// Each value is moved into the member of the same role. The parameters are matched by position
// only, so swapping two arguments in Theme's constructor silently swaps two colours.
Theme::Font::Font(QColor enabled_, QColor disabled_, QColor button_, QColor highlighted_, QColor inactive_,
                  QColor buttonHighlighted_, QColor buttonDialog_, double size_, double smallSize_, double spacing_,
                  double titleSize_, double titleSpacing_)
    : enabled(std::move(enabled_)), disabled(std::move(disabled_)), button(std::move(button_)),
      highlighted(std::move(highlighted_)), inactive(std::move(inactive_)),
      buttonHighlighted(std::move(buttonHighlighted_)), buttonDialog(std::move(buttonDialog_)), size(size_),
      smallSize(smallSize_), spacing(spacing_), titleSize(titleSize_), titleSpacing(titleSpacing_)
{
}

Theme::Border::Border(QColor enabled_, QColor disabled_, QColor highlighted_)
    : enabled(std::move(enabled_)), disabled(std::move(disabled_)), highlighted(std::move(highlighted_))
{
}

Theme::Background::Background(QColor enabled_, QColor disabled_, QColor highlighted_, QColor translucent_,
                              QColor translucentFocused_, QColor empty_, QColor dialog_)
    : enabled(std::move(enabled_)), disabled(std::move(disabled_)), highlighted(std::move(highlighted_)),
      translucent(std::move(translucent_)), translucentFocused(std::move(translucentFocused_)),
      empty(std::move(empty_)), dialog(std::move(dialog_))
{
}

Theme::Head::Head(QColor enabledAmbient_, QColor enabledDiffuse_, QColor enabledSpecular_, QColor disabledAmbient_,
                  QColor disabledDiffuse_, QColor disabledSpecular_)
    : enabledAmbient(std::move(enabledAmbient_)), enabledDiffuse(std::move(enabledDiffuse_)),
      enabledSpecular(std::move(enabledSpecular_)), disabledAmbient(std::move(disabledAmbient_)),
      disabledDiffuse(std::move(disabledDiffuse_)), disabledSpecular(std::move(disabledSpecular_))
{
}

Theme::Lumora::Lumora(QColor enabled_, QColor disabled_, QColor buttonLight_, QColor buttonDark_, double fontSize_,
                      double fontSmallSize_, double fontLargeSize_, double fontButtonSize_)
    : enabled(std::move(enabled_)), disabled(std::move(disabled_)), buttonLight(std::move(buttonLight_)),
      buttonDark(std::move(buttonDark_)), fontSize(fontSize_), fontSmallSize(fontSmallSize_),
      fontLargeSize(fontLargeSize_), fontButtonSize(fontButtonSize_)
{
}

// Argument order matters. For m_font, the five doubles after the seven colours are size 12,
// smallSize 10, spacing 1, titleSize 15 and titleSpacing 2. For m_lumora, the four doubles are
// fontSize 20, fontSmallSize 16, fontLargeSize 24 and fontButtonSize 18.
Theme::Theme(QObject* parent)
    : QObject(parent),
      m_font(kWhite, kGrey, kBlue, kOrange, QColor(QStringLiteral("#AAACB5")), kOrange, QColor(QStringLiteral("#2C3437")),
             12.0, 10.0, 1.0, 15.0, 2.0),
      m_border(kBlue, kGrey, kOrange),
      // The translucent fills are the enabled blue and the highlight orange at alpha 0x3F.
      m_background(kBlue, kGrey, kOrange, QColor(QStringLiteral("#3F00A5E7")), QColor(QStringLiteral("#3FFFAA01")),
                   kBlack, QColor(QStringLiteral("#1B1C1D"))),
      m_head(QColor(QStringLiteral("#001822")), QColor(QStringLiteral("#39B5E8")), QColor(QStringLiteral("#00E1FF")),
             QColor(QStringLiteral("#3F3F3F")), QColor(QStringLiteral("#3F3F3F")), kBlack),
      m_lumora(kWhite, kGrey, kWhite, QColor(QStringLiteral("#363636")), 20.0, 16.0, 24.0, 18.0)
{
}

// The script engine is not used. Parenting the Theme to the engine makes the engine delete it, and
// Qt calls this factory once for each engine.
QObject* Theme::createSingleton(QQmlEngine* engine, QJSEngine* /*scriptEngine*/)
{
    return new Theme(engine);
}

void Theme::RegisterType()
{
    // QML reaches the object as Theme after importing Tessaly.Theme 1.0; the URI and version here
    // must match the QML import statements.
    qmlRegisterSingletonType<Theme>("Tessaly.Theme", 1, 0, "Theme", &Theme::createSingleton);
}
