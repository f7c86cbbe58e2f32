/*
 * Tests for the QDomHelpers attribute readers and writers and for the XML text and parsing checks.
 * A fixture makes elements with or without an attribute "a", so a missing attribute can be told
 * apart from an empty one. Readers are given output variables holding marker values, which shows
 * that a failed read resets the output instead of leaving it alone. Writer tests fix the text
 * format of each attribute type. The XML tests check that ParseWellFormed and IsXmlText refuse
 * documents and characters that would not read back as written.
 */
#include "QDomHelpers.h"

#include <QDomDocument>

#include <gtest/gtest.h>

using namespace Utils::QDomHelpers;

namespace {

class QDomHelpersTest : public ::testing::Test
{
protected:
    // An element holding attribute "a" with the given text.
    QDomElement element(const QString& value)
    {
        QDomElement e = m_doc.createElement(QStringLiteral("e"));
        e.setAttribute(QStringLiteral("a"), value);
        return e;
    }
    // Has no attribute at all, for the missing-attribute cases.
    QDomElement bare() { return m_doc.createElement(QStringLiteral("e")); }

    // The attribute name passed to every reader in these tests.
    const QString a = QStringLiteral("a");
    QDomDocument m_doc;
};

struct IntListCase
{
    const char* text; // nullptr: no attribute
    bool ok;
    QList<int> values;
};

// GoogleTest calls this to print a parameter, which keeps failure output readable and marks a
// missing attribute.
void PrintTo(const IntListCase& c, std::ostream* os)
{
    *os << '"' << (c.text ? c.text : "<missing>") << '"';
}

class IntLists : public QDomHelpersTest, public ::testing::WithParamInterface<IntListCase>
{};

} // namespace

TEST_P(IntLists, Parse)
{
    const IntListCase& c = GetParam();
    const QDomElement e = c.text ? element(QString::fromUtf8(c.text)) : bare();
    // Starts non-empty, so each expected result also shows the output list is replaced, and
    // cleared on failure.
    QList<int> out{42};
    EXPECT_EQ(GetIntList(e, a, out), c.ok) << (c.text ? c.text : "<missing>");
    EXPECT_EQ(out, c.values) << (c.text ? c.text : "<missing>");
}

// Values must be separated by single spaces, with none leading or trailing; commas and values
// above the int maximum fail. Empty text and a missing attribute both succeed with an empty list.
INSTANTIATE_TEST_SUITE_P(Table, IntLists,
                         ::testing::Values(IntListCase{"1 2 3", true, {1, 2, 3}},
                                           IntListCase{"-4 0 2147483647", true, {-4, 0, 2147483647}},
                                           IntListCase{"1  2", false, {}}, IntListCase{" 1", false, {}},
                                           IntListCase{"1 2 ", false, {}}, IntListCase{"1,2", false, {}},
                                           IntListCase{"2147483648", false, {}}, IntListCase{"", true, {}},
                                           IntListCase{nullptr, true, {}}));

TEST_F(QDomHelpersTest, Numbers)
{
    // Starts at 7, so the next check shows a failed read sets it to 0.
    unsigned u = 7;
    EXPECT_FALSE(GetUInt(element(QStringLiteral("-1")), a, u));
    EXPECT_EQ(u, 0u);
    EXPECT_TRUE(GetUInt(element(QStringLiteral("4294967295")), a, u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(GetUInt(bare(), a, u));
    // Hexadecimal text is not accepted, so the default comes back.
    EXPECT_EQ(GetUIntDefault(element(QStringLiteral("0x10")), a, 5u), 5u);
    EXPECT_EQ(GetUIntDefault(element(QStringLiteral("16")), a, 5u), 16u);

    int i = 7;
    EXPECT_TRUE(GetInt(element(QStringLiteral("-12")), a, i));
    EXPECT_EQ(i, -12);
    EXPECT_FALSE(GetInt(element(QStringLiteral("1.5")), a, i));
    // Fractional text is refused for an int, and the output is reset to 0.
    EXPECT_EQ(i, 0);
    EXPECT_EQ(GetIntDefault(bare(), a, -3), -3);

    double d = 7.0;
    EXPECT_TRUE(GetDouble(element(QStringLiteral("2.5e1")), a, d));
    EXPECT_DOUBLE_EQ(d, 25.0);
    // A decimal comma is refused, so the value is reset.
    EXPECT_FALSE(GetDouble(element(QStringLiteral("2,5")), a, d));
    EXPECT_DOUBLE_EQ(d, 0.0);
    EXPECT_DOUBLE_EQ(GetDoubleDefault(bare(), a, 1.25), 1.25);
}

TEST_F(QDomHelpersTest, WritersRoundTrip)
{
    QDomElement e = bare();
    // Above the int maximum, so it must be written as unsigned.
    SetUInt(e, QStringLiteral("u"), 4000000000u);
    SetInt(e, QStringLiteral("i"), -5);
    SetDouble(e, QStringLiteral("d"), 0.1);
    SetIntList(e, QStringLiteral("l"), {3, -1, 0});
    SetBool(e, QStringLiteral("t"), true);
    SetBool(e, QStringLiteral("f"), false);
    SetDate(e, QStringLiteral("date"), QDate(2020, 12, 31));
    EXPECT_EQ(e.attribute(QStringLiteral("u")), QStringLiteral("4000000000"));
    EXPECT_EQ(e.attribute(QStringLiteral("i")), QStringLiteral("-5"));
    EXPECT_EQ(e.attribute(QStringLiteral("l")), QStringLiteral("3 -1 0"));
    EXPECT_EQ(e.attribute(QStringLiteral("t")), QStringLiteral("1"));
    EXPECT_EQ(e.attribute(QStringLiteral("f")), QStringLiteral("0"));
    // Dates are written day.month.year.
    EXPECT_EQ(e.attribute(QStringLiteral("date")), QStringLiteral("31.12.2020"));
    EXPECT_DOUBLE_EQ(GetDoubleDefault(e, QStringLiteral("d"), 9.0), 0.1);

    SetIntList(e, QStringLiteral("l"), {});
    // Writing an empty list leaves the previous attribute untouched.
    EXPECT_EQ(e.attribute(QStringLiteral("l")), QStringLiteral("3 -1 0")) << "an empty list writes nothing";
    SetBoolIfTrue(e, QStringLiteral("f"), false);
    // False writes nothing, so the earlier "0" remains.
    EXPECT_EQ(e.attribute(QStringLiteral("f")), QStringLiteral("0"));
    SetBoolIfTrue(e, QStringLiteral("n"), false);
    EXPECT_FALSE(e.hasAttribute(QStringLiteral("n")));
    SetBoolIfTrue(e, QStringLiteral("n"), true);
    EXPECT_EQ(e.attribute(QStringLiteral("n")), QStringLiteral("1"));
}

TEST_F(QDomHelpersTest, Bools)
{
    // The word "true" is not read as a bool here: in these two calls the result follows the third
    // argument, the default.
    EXPECT_TRUE(GetBool(element(QStringLiteral("true")), a, true));
    EXPECT_FALSE(GetBool(element(QStringLiteral("true")), a, false));
    EXPECT_FALSE(GetBool(element(QStringLiteral("0")), a, true));
    EXPECT_TRUE(GetBool(element(QStringLiteral("1")), a, false));
    EXPECT_TRUE(GetBool(element(QStringLiteral("01")), a, true));
    // A missing attribute gives the default.
    EXPECT_FALSE(GetBool(bare(), a, false));
}

TEST_F(QDomHelpersTest, Dates)
{
    QDate date;
    // Dates are read in the same day.month.year form they are written in.
    EXPECT_TRUE(GetDate(element(QStringLiteral("31.12.2020")), a, date));
    EXPECT_EQ(date, QDate(2020, 12, 31));
    EXPECT_FALSE(GetDate(element(QStringLiteral("2020-12-31")), a, date));
    // A failed read leaves the date invalid.
    EXPECT_FALSE(date.isValid());
    // An impossible calendar date is refused even though it has the right form.
    EXPECT_FALSE(GetDate(element(QStringLiteral("31.02.2020")), a, date));
    EXPECT_FALSE(GetDate(bare(), a, date));
}

TEST(QDomHelpersXml, OnlyWellFormedDocumentsParse)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        bool ok;
    } cases[] = {
        {"plain", "<data version=\"1\"/>", true},
        {"document type and comment beside the root", "<!DOCTYPE g>\n<data/><!-- c -->", true},
        {"an attribute named twice", "<data version=\"1\" version=\"2\"/>", false},
        {"a reference to U+FFFF", "<data version=\"&#xFFFF;\"/>", false},
        {"a zero character", "<data version=\"1&#0;\"/>", false},
        {"a raw control character", "<data version=\"\x01\"/>", false},
        {"an entity never declared", "<data version=\"&v;\"/>", false},
        {"cut short", "<data", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument doc;
        QString error;
        int line = 0;
        EXPECT_EQ(ParseWellFormed(c.content, doc, &error, &line), c.ok) << error.toStdString();
        // A failed parse leaves the document without a root element.
        EXPECT_EQ(doc.documentElement().tagName(), c.ok ? QStringLiteral("data") : QString());
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            // Each failure reports a message and a line number of at least 1.
            EXPECT_GE(line, 1);
        }
    }
}

TEST(QDomHelpersXml, XmlTextReadsBackAsWritten)
{
    // The two halves of one surrogate pair, which are valid only together.
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    struct Case
    {
        const char* name;
        QString text;
        bool ok;
    } cases[] = {
        {"letters and markup characters", QStringLiteral("Ab <&\"'>"), true},
        {"tab, line feed and carriage return", QStringLiteral("a\tb\nc\rd"), true},
        {"U+FFFD", QString(QChar(0xFFFD)), true},
        {"a pair beyond U+FFFF", QString(high) + low, true},
        {"U+FFFE", QString(QChar(0xFFFE)), false},
        {"U+FFFF", QStringLiteral("a") + QChar(0xFFFF), false},
        {"a lone high surrogate at the end", QStringLiteral("a") + high, false},
        {"a lone high surrogate inside", QString(high) + QStringLiteral("a"), false},
        {"a lone low surrogate", QString(low), false},
        {"a control character", QStringLiteral("a\x01"), false},
        {"a zero character", QString(QChar(0)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsXmlText(c.text), c.ok);
        // What the check accepts, a written document gives back unchanged;
        // what it refuses would make the document unreadable.
        QDomDocument doc;
        QDomElement root = doc.createElement(QStringLiteral("data"));
        root.setAttribute(QStringLiteral("a"), c.text);
        doc.appendChild(root);
        QDomDocument back;
        // The attribute is written with QDomDocument, then parsed again.
        const bool parsed = ParseWellFormed(doc.toByteArray(1), back);
        // Passes only when the text is accepted and comes back unchanged.
        EXPECT_EQ(parsed && back.documentElement().attribute(QStringLiteral("a")) == c.text, c.ok);
    }
}
