/*
 * Declares the read-only theme that QML reads, with values grouped into five nested structs for
 * fonts, borders, backgrounds, the 3-D head and the Lumora controls. Each struct is held as a
 * const member, so nothing changes after construction. Each Q_PROPERTY is CONSTANT and reads one
 * struct field through a getter that returns a copy, so QML binds to it without change signals.
 */
#pragma once

#include <QColor>
#include <QObject>

// Forward declarations are enough here because only pointers to the engines appear, in the
// factory's signature.
class QJSEngine;
class QQmlEngine;

// The colours and font sizes of the user interface, read by QML as the
// singleton Theme of "Tessaly.Theme" 1.0. Fixed at construction.
class Theme : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QColor fontColorEnabled READ fontColorEnabled CONSTANT)
    Q_PROPERTY(QColor fontColorDisabled READ fontColorDisabled CONSTANT)
    Q_PROPERTY(QColor fontColorButton READ fontColorButton CONSTANT)
    Q_PROPERTY(QColor fontColorHighlighted READ fontColorHighlighted CONSTANT)
    Q_PROPERTY(QColor fontColorInactive READ fontColorInactive CONSTANT)
    Q_PROPERTY(QColor fontColorButtonHighlighted READ fontColorButtonHighlighted CONSTANT)
    Q_PROPERTY(QColor fontColorButtonDialog READ fontColorButtonDialog CONSTANT)
    Q_PROPERTY(double fontSize READ fontSize CONSTANT)
    Q_PROPERTY(double fontSmallSize READ fontSmallSize CONSTANT)
    Q_PROPERTY(double fontSpacing READ fontSpacing CONSTANT)
    Q_PROPERTY(double fontTitleSize READ fontTitleSize CONSTANT)
    Q_PROPERTY(double fontTitleSpacing READ fontTitleSpacing CONSTANT)

    Q_PROPERTY(QColor borderColorEnabled READ borderColorEnabled CONSTANT)
    Q_PROPERTY(QColor borderColorDisabled READ borderColorDisabled CONSTANT)
    Q_PROPERTY(QColor borderColorHighlighted READ borderColorHighlighted CONSTANT)

    Q_PROPERTY(QColor backgroundColorEnabled READ backgroundColorEnabled CONSTANT)
    Q_PROPERTY(QColor backgroundColorDisabled READ backgroundColorDisabled CONSTANT)
    Q_PROPERTY(QColor backgroundColorHighlighted READ backgroundColorHighlighted CONSTANT)
    Q_PROPERTY(QColor backgroundColorTranslucent READ backgroundColorTranslucent CONSTANT)
    Q_PROPERTY(QColor backgroundColorTranslucentFocused READ backgroundColorTranslucentFocused CONSTANT)
    Q_PROPERTY(QColor backgroundColorEmpty READ backgroundColorEmpty CONSTANT)
    Q_PROPERTY(QColor backgroundColorDialog READ backgroundColorDialog CONSTANT)

    Q_PROPERTY(QColor headEnabledAmbient READ headEnabledAmbient CONSTANT)
    Q_PROPERTY(QColor headEnabledDiffuse READ headEnabledDiffuse CONSTANT)
    Q_PROPERTY(QColor headEnabledSpecular READ headEnabledSpecular CONSTANT)
    Q_PROPERTY(QColor headDisabledAmbient READ headDisabledAmbient CONSTANT)
    Q_PROPERTY(QColor headDisabledDiffuse READ headDisabledDiffuse CONSTANT)
    Q_PROPERTY(QColor headDisabledSpecular READ headDisabledSpecular CONSTANT)

    Q_PROPERTY(QColor lumoraColorEnabled READ lumoraColorEnabled CONSTANT)
    Q_PROPERTY(QColor lumoraColorDisabled READ lumoraColorDisabled CONSTANT)
    Q_PROPERTY(QColor lumoraButtonColorLight READ lumoraButtonColorLight CONSTANT)
    Q_PROPERTY(QColor lumoraButtonColorDark READ lumoraButtonColorDark CONSTANT)
    Q_PROPERTY(double lumoraFontSize READ lumoraFontSize CONSTANT)
    Q_PROPERTY(double lumoraFontSmallSize READ lumoraFontSmallSize CONSTANT)
    Q_PROPERTY(double lumoraFontLargeSize READ lumoraFontLargeSize CONSTANT)
    Q_PROPERTY(double lumoraFontButtonSize READ lumoraFontButtonSize CONSTANT)

public:
    // Holds the text colours by state and role, plus the body and title sizes and spacings as
    // plain doubles.
    struct Font
    {
        // Every field is set from the parameter of the same name, with no defaults. Adding a field
        // therefore means adding a parameter here and a value in Theme's constructor.
        Font(QColor enabled, QColor disabled, QColor button, QColor highlighted, QColor inactive,
             QColor buttonHighlighted, QColor buttonDialog, double size, double smallSize, double spacing,
             double titleSize, double titleSpacing);

        QColor enabled;
        QColor disabled;
        QColor button;
        QColor highlighted;
        QColor inactive;
        QColor buttonHighlighted;
        QColor buttonDialog;
        // Theme sets size, smallSize and titleSize to 12, 10 and 15; QML reads them as fontSize,
        // fontSmallSize and fontTitleSize.
        double size;
        double smallSize;
        double spacing;
        double titleSize;
        double titleSpacing;
    };

    // Theme fills the outline colours with the same blue, grey and orange that it gives the font
    // group's button, disabled and highlighted colours.
    struct Border
    {
        Border(QColor enabled, QColor disabled, QColor highlighted);

        QColor enabled;
        QColor disabled;
        QColor highlighted;
    };

    // Besides the three state fills, this holds two translucent fills, an empty fill and a dialog
    // fill.
    struct Background
    {
        Background(QColor enabled, QColor disabled, QColor highlighted, QColor translucent,
                   QColor translucentFocused, QColor empty, QColor dialog);

        QColor enabled;
        QColor disabled;
        QColor highlighted;
        // These two colours carry an alpha channel, so they blend with whatever lies behind them.
        QColor translucent;
        QColor translucentFocused;
        QColor empty;
        QColor dialog;
    };

    // The materials of the 3-D head.
    struct Head
    {
        // Holds the ambient, diffuse and specular colours for the enabled and the disabled head;
        // Theme sets the disabled specular to black.
        Head(QColor enabledAmbient, QColor enabledDiffuse, QColor enabledSpecular, QColor disabledAmbient,
             QColor disabledDiffuse, QColor disabledSpecular);

        QColor enabledAmbient;
        QColor enabledDiffuse;
        QColor enabledSpecular;
        QColor disabledAmbient;
        QColor disabledDiffuse;
        QColor disabledSpecular;
    };

    // The round white-on-black controls of the Lumora and Zephyra pages.
    struct Lumora
    {
        // This group holds its own four sizes, 20, 16, 24 and 18, all larger than the Font group's
        // 12, 10 and 15.
        Lumora(QColor enabled, QColor disabled, QColor buttonLight, QColor buttonDark, double fontSize,
               double fontSmallSize, double fontLargeSize, double fontButtonSize);

        QColor enabled;
        QColor disabled;
        QColor buttonLight;
        QColor buttonDark;
        double fontSize;
        double fontSmallSize;
        double fontLargeSize;
        double fontButtonSize;
    };

    // Builds all five groups from fixed values; the parent decides only who deletes the object.
    explicit Theme(QObject* parent = nullptr);

    // The singleton factory: one Theme per engine, owned by that engine.
    static QObject* createSingleton(QQmlEngine* engine, QJSEngine* scriptEngine);
    // Call this before any QML that imports Tessaly.Theme is loaded. It registers only the
    // factory, so no Theme exists until an engine first asks for one.
    static void RegisterType();

    // Each getter returns a copy of one const field. The getter names are the ones the Q_PROPERTY
    // lines list, so renaming a getter means changing both places.
    QColor fontColorEnabled() const { return m_font.enabled; }
    QColor fontColorDisabled() const { return m_font.disabled; }
    QColor fontColorButton() const { return m_font.button; }
    QColor fontColorHighlighted() const { return m_font.highlighted; }
    QColor fontColorInactive() const { return m_font.inactive; }
    QColor fontColorButtonHighlighted() const { return m_font.buttonHighlighted; }
    QColor fontColorButtonDialog() const { return m_font.buttonDialog; }
    double fontSize() const { return m_font.size; }
    double fontSmallSize() const { return m_font.smallSize; }
    double fontSpacing() const { return m_font.spacing; }
    double fontTitleSize() const { return m_font.titleSize; }
    double fontTitleSpacing() const { return m_font.titleSpacing; }

    QColor borderColorEnabled() const { return m_border.enabled; }
    QColor borderColorDisabled() const { return m_border.disabled; }
    QColor borderColorHighlighted() const { return m_border.highlighted; }

    QColor backgroundColorEnabled() const { return m_background.enabled; }
    QColor backgroundColorDisabled() const { return m_background.disabled; }
    QColor backgroundColorHighlighted() const { return m_background.highlighted; }
    // Alpha 0x3F is 63 of 255, about a quarter opacity over the enabled blue.
    QColor backgroundColorTranslucent() const { return m_background.translucent; }
    QColor backgroundColorTranslucentFocused() const { return m_background.translucentFocused; }
    QColor backgroundColorEmpty() const { return m_background.empty; }
    QColor backgroundColorDialog() const { return m_background.dialog; }

    // Unlike the other groups, the head getters have no "Color" in their names, and QML uses these
    // names exactly as written.
    QColor headEnabledAmbient() const { return m_head.enabledAmbient; }
    QColor headEnabledDiffuse() const { return m_head.enabledDiffuse; }
    QColor headEnabledSpecular() const { return m_head.enabledSpecular; }
    QColor headDisabledAmbient() const { return m_head.disabledAmbient; }
    QColor headDisabledDiffuse() const { return m_head.disabledDiffuse; }
    QColor headDisabledSpecular() const { return m_head.disabledSpecular; }

    QColor lumoraColorEnabled() const { return m_lumora.enabled; }
    QColor lumoraColorDisabled() const { return m_lumora.disabled; }
    QColor lumoraButtonColorLight() const { return m_lumora.buttonLight; }
    QColor lumoraButtonColorDark() const { return m_lumora.buttonDark; }
    double lumoraFontSize() const { return m_lumora.fontSize; }
    double lumoraFontSmallSize() const { return m_lumora.fontSmallSize; }
    double lumoraFontLargeSize() const { return m_lumora.fontLargeSize; }
    double lumoraFontButtonSize() const { return m_lumora.fontButtonSize; }

private:
    // The const members leave a Theme unassignable, which costs nothing because QObject cannot be
    // copied either.
    const Font m_font;
    const Border m_border;
    const Background m_background;
    // The members are initialised in declaration order, font, border, background, head and lumora,
    // and Theme's initialiser list follows that order.
    const Head m_head;
    const Lumora m_lumora;
};
