/*
 * Tests of the head gestures processor, which turns head angles into key presses and keeps its
 * profiles in an XML file. A recording key simulator turns each key event into a string, and a
 * lambda clock lets tests move time by assigning clockMs. The fixture deletes the profile file
 * before and after each test, and a destroyed processor writes it, so cases that build several
 * processors remove it between them. The cases cover position gestures, click and press-and-hold
 * modes, twitches with their timeout, threshold fitting and profile edits. They also cover the
 * save format, strict reading with logged rejections, and keeping the old file when a save fails.
 */
#include "FileSizeLimit.h"
#include "LogText.h"
#include "KeysSimulator.h"
#include "PipeWatch.h"
#include "ui_models/HeadGesturesProcessor.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <string>
#include <vector>

using UIModels::HeadGesturesProcessor;
using GestureType = HeadGesturesProcessor::GestureType;
using Axis = HeadGesturesProcessor::Axis;

namespace {

// One key event as "+16" (down) or "-16" (up).
using Events = std::vector<std::string>;

// Appends each key call in order, "+" for down and "-" for up, so tests compare whole sequences.
class RecordingKeys : public Platform::KeysSimulator
{
public:
    explicit RecordingKeys(Events& events) : m_events(events) {}
    bool sendKeyPress(unsigned key, bool pressed) override
    {
        m_events.push_back((pressed ? "+" : "-") + std::to_string(key));
        return false;
    }

private:
    Events& m_events;
};

// Returns an empty array when the file cannot be opened, so a missing file compares as empty.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates first, so shorter content does not leave old bytes behind. A failed ASSERT returns
// only from this helper.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct GesturesFixture : ::testing::Test
{
    Events events;
    // 36,000,000 ms, well inside int.
    int clockMs = 10 * 3600 * 1000; // ten in the morning

    // Removing the file here and in the destructor makes each test start from the default profile
    // and leave nothing behind.
    GesturesFixture() { QFile::remove(HeadGesturesProcessor::getFileName()); }
    ~GesturesFixture() override { QFile::remove(HeadGesturesProcessor::getFileName()); }

    // The clock lambda reads clockMs through this, so later assignments to clockMs move the
    // processor's time.
    std::unique_ptr<HeadGesturesProcessor> make()
    {
        return std::make_unique<HeadGesturesProcessor>(std::make_unique<RecordingKeys>(events),
                                                        [this] { return clockMs; });
    }
    // Returns the events so far and leaves the list empty for the next step.
    Events take() { return std::exchange(events, {}); }
};

} // namespace

// The default profile holds Q (16) while roll is above 5 and E (18) while roll is below -5. It
// releases the key once the angle is back at or inside the threshold.
TEST_F(GesturesFixture, PositionGesturesPressWhileThePoseLasts)
{
    struct Step
    {
        float pitch, yaw, roll;
        Events expected;
    };
    auto p = make();
    p->setGesturesEnabled(true);
    const Step steps[] = {
        {0, 0, 5, {}},        // exactly the threshold is not past it
        {0, 0, 6, {"+16"}},   // tilt left holds Q
        {0, 0, 5.5f, {}},
        {0, 0, 5, {"-16"}},
        {0, 0, -6, {"+18"}},  // tilt right holds E
        {0, 40, -6, {}},      // unbound gestures stay quiet
        {0, 0, 0, {"-18"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.roll);
        p->setEulerAngles(s.pitch, s.yaw, s.roll);
        EXPECT_EQ(take(), s.expected);
    }
}

// In click mode a crossing presses the keys in order and releases them in reverse. Staying past
// the threshold does not repeat, so a new click needs a return to centre first.
TEST_F(GesturesFixture, ClickModeClicksOncePerCrossingAndKeysKeepTheirOrder)
{
    auto p = make();
    p->setGesturesEnabled(true);
    p->setBindedButtons(GestureType::LookDown, {29, 30}, "Ctrl+A", false);
    p->setBindedButtons(GestureType::TiltLeft, {42, 16}, "Shift+Q", true);
    EXPECT_TRUE(take().empty());

    p->setEulerAngles(9, 0, 0);
    EXPECT_EQ(take(), (Events{"+29", "+30", "-30", "-29"}));
    p->setEulerAngles(9, 0, 0);
    p->setEulerAngles(0, 0, 0);
    EXPECT_TRUE(take().empty());
    p->setEulerAngles(9, 0, 0);
    EXPECT_EQ(take(), (Events{"+29", "+30", "-30", "-29"}));

    // Press-and-hold presses 42 and then 16, and holds both.
    p->setEulerAngles(0, 0, 7);
    EXPECT_EQ(take(), (Events{"+42", "+16"}));
    // Rebinding releases the old keys and presses the new ones at once.
    p->setBindedButtons(GestureType::TiltLeft, {17}, "W", true);
    EXPECT_EQ(take(), (Events{"-16", "-42", "+17"}));
    EXPECT_EQ(p->getButton(GestureType::TiltLeft), "W");
    // An empty key list unbinds: keys up, button empty.
    p->setBindedButtons(GestureType::TiltLeft, {}, "ignored", false);
    EXPECT_EQ(take(), (Events{"-17"}));
    EXPECT_EQ(p->getButton(GestureType::TiltLeft), "");
    EXPECT_FALSE(p->binding(GestureType::TiltLeft).enabled);
    p->setEulerAngles(0, 0, 8);
    EXPECT_TRUE(take().empty());
}

// Pitch twitches bound to key 30: the pitch must pass the threshold and come back near the centre
// within 2000 ms of first passing it, with 2000 itself still in time. 3 degrees is not back but
// 1.9 is, and swinging past the centre counts. Press-and-hold twitches toggle the key, the first
// pressing and the second releasing.
TEST_F(GesturesFixture, TwitchesFireOnlyWhenBackNearTheCentreInTime)
{
    struct Step
    {
        int atMs;
        float pitch;
    };
    struct Case
    {
        const char* name;
        bool pressAndHold;
        std::vector<Step> steps;
        Events expected;
    } cases[] = {
        {"back within the timeout", false, {{0, 20}, {1500, 1}}, {"+30", "-30"}},
        {"back after the timeout", false, {{0, 20}, {2001, 1}}, {}},
        {"back exactly at the timeout", false, {{0, 20}, {2000, 1}}, {"+30", "-30"}},
        {"three degrees is not back yet", false, {{0, 20}, {500, 3}, {900, 1.9f}}, {"+30", "-30"}},
        {"across the centre counts as back", false, {{0, 20}, {500, -30}}, {"+30", "-30"}},
        {"never past the threshold", false, {{0, 18}, {500, 0}}, {}},
        {"the clock starts when the threshold is first passed", false, {{0, 20}, {1900, 25}, {2100, 0}}, {}},
        {"a timed-out twitch does not block the next", false, {{0, 20}, {3000, 0}, {4000, 20}, {4100, 0}},
         {"+30", "-30"}},
        {"press and hold toggles", true, {{0, 20}, {100, 0}, {200, 20}, {300, 0}}, {"+30", "-30"}},
        {"press and hold, first twitch only", true, {{0, 20}, {100, 0}}, {"+30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = make();
        p->setGesturesEnabled(true);
        p->setTwitchEnabled(Axis::Pitch, true);
        p->setBindedButtons(GestureType::NodUpDown, {30}, "A", c.pressAndHold);
        // Steps are given relative to this start, so each case sees the same offsets.
        const int start = clockMs;
        for (const Step& s : c.steps) {
            clockMs = start + s.atMs;
            p->setEulerAngles(s.pitch, 0, 0);
        }
        EXPECT_EQ(take(), c.expected);
        // Destroying the processor may release keys and writes the file, so both are cleared
        // before the next case.
        p.reset();
        take();
        QFile::remove(HeadGesturesProcessor::getFileName());
    }
}

TEST_F(GesturesFixture, NegativeTwitchThresholdWatchesTheOtherSide)
{
    auto p = make();
    p->setGesturesEnabled(true);
    p->setTwitchEnabled(Axis::Yaw, true);
    p->setBindedButtons(GestureType::ShakeLeftRight, {31}, "S", false);
    // A negative threshold watches the negative side: yaw 25 does nothing, while -25 and back
    // clicks key 31.
    p->setThreshold(GestureType::ShakeLeftRight, -20);
    p->setEulerAngles(0, 25, 0);
    p->setEulerAngles(0, 0, 0);
    EXPECT_TRUE(take().empty());
    p->setEulerAngles(0, -25, 0);
    p->setEulerAngles(0, 0, 0);
    EXPECT_EQ(take(), (Events{"+31", "-31"}));
}

// Each change must release the held Q itself. Destroying afterwards adds no second release, so
// exactly one "-16" appears in every case, including plain destruction.
TEST_F(GesturesFixture, HeldKeysAreReleasedWhenGesturesOrProfilesChange)
{
    struct Case
    {
        const char* name;
        std::function<void(HeadGesturesProcessor&)> change;
    } cases[] = {
        {"twitch mode turns the axis's positions off",
         [](HeadGesturesProcessor& p) {
             p.setTwitchEnabled(Axis::Roll, true);
             p.setEulerAngles(0, 0, 6);
         }},
        {"gestures disabled", [](HeadGesturesProcessor& p) { p.setGesturesEnabled(false); }},
        {"another profile", [](HeadGesturesProcessor& p) { p.setCurrentProfile(1); }},
        {"the current profile removed", [](HeadGesturesProcessor& p) { p.removeProfile(0); }},
        {"destroyed", [](HeadGesturesProcessor&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(HeadGesturesProcessor::getFileName()); // the last case's save
        auto p = make();
        // A second profile lets the switch and remove cases leave profile 0 behind.
        ASSERT_TRUE(p->addProfile("Second"));
        p->setGesturesEnabled(true);
        p->setEulerAngles(0, 0, 6);
        ASSERT_EQ(take(), Events{"+16"});
        c.change(*p);
        p.reset();
        EXPECT_EQ(take(), Events{"-16"});
    }
}

// Each gesture clamps its threshold into its own range. LookDown goes from 4 to 25, LookUp is
// negative (0 becomes -5), and turns run from 5 to 30 in magnitude. NodUpDown keeps its sign with
// a magnitude from 5 to 90, and 0 goes to +5. setThreshold stores the fitted value.
TEST_F(GesturesFixture, ThresholdFitting)
{
    auto p = make();
    struct Case
    {
        GestureType type;
        double in, fitted;
    } cases[] = {
        {GestureType::LookDown, 40, 25},     {GestureType::LookDown, 1, 4},      {GestureType::LookUp, 0, -5},
        {GestureType::TurnLeft, -31, -30},   {GestureType::TiltRight, -10, -10}, {GestureType::NodUpDown, 3, 5},
        {GestureType::NodUpDown, 0, 5},      {GestureType::NodUpDown, -2, -5},   {GestureType::NodUpDown, -5, -5},
        {GestureType::NodUpDown, 120, 90},   {GestureType::NodUpDown, -120, -90}, {GestureType::NodLeftRight, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(p->fitThreshold(c.type, c.in), c.fitted);
        p->setThreshold(c.type, c.in);
        EXPECT_EQ(p->getThreshold(c.type), c.fitted);
    }
    // Twitch thresholds use other limits: 120 stays for NodUpDown, while 2 becomes 5 for LookDown.
    EXPECT_EQ(p->fitTwitchThreshold(GestureType::NodUpDown, 120), 120);
    EXPECT_EQ(p->fitTwitchThreshold(GestureType::LookDown, 2), 5);
    EXPECT_EQ(p->getThresholdRange(GestureType::TurnRight), (std::pair<double, double>(5, 30)));
}

// The last profile cannot be removed and empty names are refused. An index outside the list leaves
// the current profile alone. Removing a profile in front of the current one shifts the index down,
// and removing the current one falls back to 0.
TEST_F(GesturesFixture, ProfileListEdits)
{
    auto p = make();
    EXPECT_EQ(p->getProfiles(), QStringList{"Default Profile"});
    EXPECT_FALSE(p->removeProfile(0)); // the last one stays
    EXPECT_FALSE(p->addProfile(""));
    for (const char* name : {"A", "B", "C"})
        ASSERT_TRUE(p->addProfile(name));
    EXPECT_EQ(p->getCurrentProfileIndex(), 0u);

    p->setCurrentProfile(2); // "B"
    p->setCurrentProfile(9); // outside the list: nothing
    EXPECT_EQ(p->getCurrentProfileIndex(), 2u);
    EXPECT_TRUE(p->removeProfile(1)); // in front of the current one
    EXPECT_EQ(p->getProfiles(), (QStringList{"Default Profile", "B", "C"}));
    EXPECT_EQ(p->getCurrentProfileIndex(), 1u);
    EXPECT_FALSE(p->removeProfile(3));
    EXPECT_TRUE(p->removeProfile(1)); // the current one
    EXPECT_EQ(p->getCurrentProfileIndex(), 0u);
    EXPECT_EQ(p->getProfiles(), (QStringList{"Default Profile", "C"}));
}

TEST_F(GesturesFixture, SavedFileReadsBackAndNeverStartsEnabled)
{
    {
        auto p = make();
        // The same name twice is allowed and both are saved.
        p->addProfile("Games");
        p->addProfile("Games");
        p->setCurrentProfile(1);
        p->setTwitchEnabled(Axis::Yaw, true);
        p->setBindedButtons(GestureType::ShakeLeftRight, {57, 28}, "Space", false);
        p->setThreshold(GestureType::ShakeLeftRight, -33.5);
        p->setBindedButtons(GestureType::TiltLeft, {}, "", true);
        p->setGesturesEnabled(true);
    }
    const QByteArray saved = ReadFile(HeadGesturesProcessor::getFileName());
    EXPECT_TRUE(saved.startsWith("<!DOCTYPE gestures_xml>\n<GesturesData"));
    // The attribute order is not fixed, so either order is accepted.
    EXPECT_TRUE(saved.contains("enabled=\"1\" current_profile=\"1\"") || saved.contains("current_profile=\"1\" enabled=\"1\""));

    auto p = make();
    // Enabled is written to the file but never restored, so a new processor always starts with
    // gestures off.
    EXPECT_FALSE(p->areGesturesEnabled());
    EXPECT_EQ(p->getProfiles(), (QStringList{"Default Profile", "Games", "Games"}));
    EXPECT_EQ(p->getCurrentProfileIndex(), 1u);
    EXPECT_TRUE(p->isTwitchEnabled(Axis::Yaw));
    EXPECT_FALSE(p->isTwitchEnabled(Axis::Pitch));
    const auto& shake = p->binding(GestureType::ShakeLeftRight);
    EXPECT_TRUE(shake.enabled);
    EXPECT_EQ(shake.scanCodes, (QList<int>{57, 28}));
    EXPECT_EQ(shake.button, "Space");
    EXPECT_FALSE(shake.pressAndHold);
    EXPECT_EQ(shake.threshold, -33.5);
    EXPECT_FALSE(p->binding(GestureType::TiltLeft).enabled);
    // The new profile started from the defaults, so the untouched tilt right binding stays
    // enabled.
    EXPECT_TRUE(p->binding(GestureType::TiltRight).enabled);

    // Profile 0 kept its own defaults: no yaw twitch and tilt left on key 16.
    p->setCurrentProfile(0);
    EXPECT_FALSE(p->isTwitchEnabled(Axis::Yaw));
    EXPECT_EQ(p->binding(GestureType::TiltLeft).scanCodes, QList<int>{16});
}

TEST_F(GesturesFixture, DefaultProfileFileContent)
{
    make().reset();
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(ReadFile(HeadGesturesProcessor::getFileName())));
    EXPECT_EQ(doc.doctype().name(), "gestures_xml");
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.attribute("current_profile"), "0");
    // The enabled attribute is written only while gestures are on.
    EXPECT_FALSE(root.hasAttribute("enabled"));
    const QDomElement profile = root.firstChildElement("Profile");
    EXPECT_EQ(profile.attribute("name"), "Default Profile");
    EXPECT_TRUE(profile.firstChildElement("Twitch").isNull());
    int plain = 0;
    for (QDomElement b = profile.firstChildElement("Binding"); !b.isNull(); b = b.nextSiblingElement("Binding")) {
        const QString type = b.attribute("type");
        if (type == "tilt_left" || type == "tilt_right") {
            const bool left = type == "tilt_left";
            EXPECT_EQ(b.attribute("threshold"), left ? "5" : "-5");
            EXPECT_EQ(b.attribute("scan_code"), left ? "16" : "18");
            EXPECT_EQ(b.attribute("button"), left ? "Q" : "E");
            EXPECT_EQ(b.attribute("press_and_hold"), "1");
            EXPECT_EQ(b.attribute("enabled"), "1");
        } else {
            // Untouched bindings other than the two tilts carry only two attributes; there are
            // seven of them.
            EXPECT_EQ(b.attributes().size(), 2) << type.toStdString();
            ++plain;
        }
    }
    EXPECT_EQ(plain, 7);
}

TEST_F(GesturesFixture, FilesAreReadStrictly)
{
    // Wraps profile XML in the expected doctype and root with the given current_profile.
    auto wrap = [](const char* profiles, const char* current = "0") {
        return QByteArray("<!DOCTYPE gestures_xml>\n<GesturesData current_profile=\"") + current + "\">\n" + profiles
               + "</GesturesData>\n";
    };
    struct Case
    {
        const char* name;
        QByteArray content;
        const char* rule; // logged when rejected; null when accepted
    } cases[] = {
        {"disabled binding of type and threshold alone",
         wrap("<Profile name=\"P\"><Binding type=\"look_up\" threshold=\"-10\"/></Profile>"), nullptr},
        {"the word true does not enable",
         wrap("<Profile name=\"P\"><Binding type=\"look_up\" threshold=\"-10\" enabled=\"true\"/></Profile>"), nullptr},
        {"two profiles with one name", wrap("<Profile name=\"P\"/><Profile name=\"P\"/>", "1"), nullptr},
        {"thresholds fitted",
         wrap("<Profile name=\"P\"><Binding type=\"look_down\" threshold=\"40\"/>"
              "<Binding type=\"nod_up_down\" threshold=\"3\"/></Profile>"),
         nullptr},
        {"enabled without a button",
         wrap("<Profile name=\"P\"><Binding type=\"look_up\" threshold=\"-10\" enabled=\"1\" scan_code=\"16\"/></Profile>"),
         "needs a button"},
        {"enabled with empty scan codes",
         wrap("<Profile name=\"P\"><Binding type=\"look_up\" threshold=\"-10\" enabled=\"1\" button=\"Q\" "
              "scan_code=\"\"/></Profile>"),
         "needs scan codes"},
        {"two blanks between scan codes",
         wrap("<Profile name=\"P\"><Binding type=\"look_up\" threshold=\"-10\" enabled=\"1\" button=\"Q\" "
              "scan_code=\"16  18\"/></Profile>"),
         "needs scan codes"},
        {"type in upper case", wrap("<Profile name=\"P\"><Binding type=\"LOOK_UP\" threshold=\"-10\"/></Profile>"),
         "must name a gesture"},
        {"threshold not a number", wrap("<Profile name=\"P\"><Binding type=\"look_up\" threshold=\"far\"/></Profile>"),
         "threshold must be a number"},
        {"unknown twitch axis", wrap("<Profile name=\"P\"><Twitch axis=\"Pitch\"/></Profile>"), "Twitch axis"},
        {"current profile past the list", wrap("<Profile name=\"P\"/><Profile name=\"Q\"/>", "2"),
         "below the number of profiles"},
        {"negative current profile", wrap("<Profile name=\"P\"/>", "-1"), "unsigned number"},
        {"empty profile name", wrap("<Profile name=\"\"/>"), "needs a name"},
        {"a comment among the profiles", wrap("<Profile name=\"P\"/><!-- note -->"), "must be a Profile"},
        {"another element in a profile", wrap("<Profile name=\"P\"><Key/></Profile>"), "Binding or Twitch"},
        {"no profile", wrap(""), "no profile"},
        {"other root", "<Gestures current_profile=\"0\"><Profile name=\"P\"/></Gestures>", "root must be"},
        {"a comment beside the root", wrap("<Profile name=\"P\"/>") + "<!-- trailing -->", "exactly one node"},
        {"not XML", "<GesturesData", "not well-formed"},
        {"an attribute named twice", wrap("<Profile name=\"P\" name=\"Q\"/>"), "not well-formed"},
        {"a character XML does not allow", wrap("<Profile name=\"P&#xFFFF;\"/>"), "not well-formed"},
    };
    // Rejected files fall back to the default profile and log one "gestures.xml rejected: " line
    // naming the broken rule. Accepted files load profiles other than the default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(HeadGesturesProcessor::getFileName(), c.content);
        auto p = make();
        if (c.rule) {
            EXPECT_EQ(p->getProfiles(), QStringList{"Default Profile"});
            const QString log = LogText();
            const int at = log.lastIndexOf("gestures.xml rejected: ");
            ASSERT_GE(at, 0);
            // Only the last rejection line, up to its newline, is searched for the rule.
            EXPECT_TRUE(log.mid(at, log.indexOf('\n', at) - at).contains(c.rule)) << log.mid(at).toStdString();
            p.reset();
            // Refused and unchanged: the user's file stays as it was.
            EXPECT_EQ(ReadFile(HeadGesturesProcessor::getFileName()), c.content);
        } else {
            EXPECT_NE(p->getProfiles(), QStringList{"Default Profile"});
        }
    }
}

TEST_F(GesturesFixture, AcceptedFileValues)
{
    // Root enabled="1" is ignored on load. Out-of-range thresholds are fitted, enabled="true" is
    // not enabled, and a disabled binding drops its button and scan codes.
    WriteFile(HeadGesturesProcessor::getFileName(),
              "<!DOCTYPE gestures_xml>\n<GesturesData current_profile=\"1\" enabled=\"1\">"
              "<Profile name=\"P\"><Binding type=\"look_up\" threshold=\"-10\" button=\"Q\" scan_code=\"16\"/>"
              "<Binding type=\"look_down\" threshold=\"40\"/><Binding type=\"nod_up_down\" threshold=\"3\"/>"
              "<Binding type=\"tilt_left\" threshold=\"7\" enabled=\"true\" button=\"Q\" scan_code=\"16\"/></Profile>"
              "<Profile name=\"P\"><Twitch axis=\"roll\"/>"
              "<Binding type=\"turn_left\" threshold=\"-9\" enabled=\"1\" button=\"X\" scan_code=\"45 46\"/></Profile>"
              "</GesturesData>");
    auto p = make();
    EXPECT_FALSE(p->areGesturesEnabled());
    EXPECT_EQ(p->getProfiles(), (QStringList{"P", "P"}));
    EXPECT_EQ(p->getCurrentProfileIndex(), 1u);
    EXPECT_TRUE(p->isTwitchEnabled(Axis::Roll));
    const auto& turn = p->binding(GestureType::TurnLeft);
    EXPECT_EQ(turn.scanCodes, (QList<int>{45, 46}));
    EXPECT_FALSE(turn.pressAndHold); // absent means click
    EXPECT_EQ(turn.threshold, -9);
    // Bindings not in the file keep the defaults.
    EXPECT_EQ(p->binding(GestureType::TiltLeft).button, "Q");

    p->setCurrentProfile(0);
    const auto& lookUp = p->binding(GestureType::LookUp);
    EXPECT_FALSE(lookUp.enabled);
    EXPECT_TRUE(lookUp.scanCodes.isEmpty());
    EXPECT_EQ(lookUp.button, "");
    EXPECT_EQ(lookUp.threshold, -10);
    EXPECT_EQ(p->getThreshold(GestureType::LookDown), 25);
    EXPECT_EQ(p->getThreshold(GestureType::NodUpDown), 5);
    EXPECT_FALSE(p->binding(GestureType::TiltLeft).enabled);
}

TEST_F(GesturesFixture, NamesTheFileCannotKeepAreRefused)
{
    // A high and low surrogate: together a valid pair, but alone each is refused.
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QString kept[] = {QStringLiteral("Tab\tand <&\">"), QStringLiteral("Smile ") + high + low};
    // U+FFFE, U+FFFF, lone surrogates and control characters cannot be kept in the XML file, so
    // each refusal logs the line once.
    const QString refused[] = {QStringLiteral("P") + QChar(0xFFFE), QStringLiteral("P") + QChar(0xFFFF),
                               QStringLiteral("P") + high, QString(low) + QStringLiteral("P"), QStringLiteral("P\x01")};
    {
        auto p = make();
        for (const QString& name : kept)
            EXPECT_TRUE(p->addProfile(name));
        const QString line = QStringLiteral("Profile name refused: it holds a character that gestures.xml cannot keep");
        for (const QString& name : refused) {
            const int before = LogText().count(line);
            EXPECT_FALSE(p->addProfile(name));
            EXPECT_EQ(LogText().count(line), before + 1);
        }
    }
    // The kept names, tabs and markup characters included, read back unchanged from the saved
    // file.
    auto p = make();
    EXPECT_EQ(p->getProfiles(), (QStringList{"Default Profile", kept[0], kept[1]}));
}

TEST_F(GesturesFixture, APipeIsNeitherReadNorReplaced)
{
    // A named pipe at the file's path must be neither read nor replaced; it is logged as not a
    // regular file and left in place.
    PipeWatch pipe(HeadGesturesProcessor::getFileName());
    ASSERT_TRUE(pipe.made());
    make().reset();
    EXPECT_FALSE(pipe.readerWaited());
    const QString log = LogText();
    EXPECT_GE(log.lastIndexOf("gestures.xml rejected: not a regular file"), 0);
    const QFileInfo kept(HeadGesturesProcessor::getFileName());
    EXPECT_TRUE(kept.exists());
    EXPECT_FALSE(kept.isFile());
}

TEST_F(GesturesFixture, FailedSaveKeepsTheOldFile)
{
    make().reset();
    const QByteArray old = ReadFile(HeadGesturesProcessor::getFileName());
    ASSERT_FALSE(old.isEmpty());
    auto p = make();
    ASSERT_TRUE(p->addProfile("Mine"));
    {
        // A 16-byte limit makes the save fail partway; the earlier file must survive it whole.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(p->saveProfiles());
    }
    EXPECT_EQ(ReadFile(HeadGesturesProcessor::getFileName()), old);
}

TEST_F(GesturesFixture, RejectedFileIsReplacedOnceTheProfilesChange)
{
    // The file is not well-formed, so it is rejected at load; changing the profiles then saves
    // over it.
    WriteFile(HeadGesturesProcessor::getFileName(), "<GesturesData");
    {
        auto p = make();
        p->addProfile("Mine");
    }
    auto p = make();
    EXPECT_EQ(p->getProfiles(), (QStringList{"Default Profile", "Mine"}));
}
