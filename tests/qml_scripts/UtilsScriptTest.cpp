/*
 * Loads the pages' Utils.js into a bare QJSEngine and checks its helpers by calling them as global
 * functions. SetUp fails the test when the script throws while loading, so no case runs against a
 * half-defined script. Each case goes through call(). It reports a missing function or a thrown
 * error as a non-fatal failure and still returns the value for comparison. Expected results are
 * fixed tables, so each test pins exact outputs rather than a formula.
 */
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The pages' "Utils.js" from the program's resources, as a plain script: the
// lines that only QML reads (".pragma", ".import") are left out.
class UtilsScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile file(QStringLiteral(":/Utils.js"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (QString& line : lines) {
            // Lines are cleared rather than removed, so line numbers in evaluation errors still
            // match the file.
            if (line.startsWith(QLatin1Char('.')))
                line.clear();
        }
        // A script that calls qsTr needs this extension, or loading would throw a ReferenceError.
        engine.installExtensions(QJSEngine::TranslationExtension);
        const QJSValue loaded = engine.evaluate(lines.join(QLatin1Char('\n')), QStringLiteral("Utils.js"));
        ASSERT_FALSE(loaded.isError()) << loaded.toString().toStdString();
    }

    QJSValue call(const char* function, const QJSValueList& arguments)
    {
        // Top-level function declarations in an evaluated script become properties of the global
        // object, which is why a plain lookup finds them.
        QJSValue callee = engine.globalObject().property(QLatin1String(function));
        EXPECT_TRUE(callee.isCallable()) << function;
        const QJSValue result = callee.call(arguments);
        EXPECT_FALSE(result.isError()) << result.toString().toStdString();
        return result;
    }

    QJSEngine engine;
};

TEST_F(UtilsScriptTest, NaturalCompareOrdersVersionsByTheirNumbers)
{
    // The 21-digit pair differ by one but round to the same double, so only a comparison done on
    // the digits themselves orders them. The accented case is decoded with fromUtf8 like every
    // other string.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.2.9", "1.2.10", -1},
        {"1.2.10", "1.2.9", 1},
        {"2.0.0", "10.0.0", -1},
        {"1.05", "1.5", 0},                                    // leading zeros
        {"V1.10a", "v1.10A", 0},                               // letter case
        {"\xc3\xa9" "1", "e1", 0},                             // accents
        {"1.2", "1.2.1", -1},                                  // a prefix first
        {"1.2a", "1.2b", -1},
        {"", "1", -1},
        {"123456789012345678901", "123456789012345678902", -1}, // past a double's digits
        {"1.0.0", "1.0.0", 0},
    };
    for (const auto& c : cases) {
        const int result = call("naturalCompare", {QString::fromUtf8(c.a), QString::fromUtf8(c.b)}).toInt();
        // Only the sign is compared, folded by (r > 0) - (r < 0); for example a result of -7 gives
        // 0 - 1 = -1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST_F(UtilsScriptTest, VoicePromptLevelsReadAsPercent)
{
    const struct {
        int level;
        const char* text;
    } cases[] = {{0, "0%"}, {1, "13%"}, {7, "50%"}, {14, "94%"}, {15, "100%"}};
    for (const auto& c : cases)
        EXPECT_EQ(call("zephyraVoicePromptText", {c.level}).toString(), QLatin1String(c.text)) << c.level;
}

TEST_F(UtilsScriptTest, OnlyAHeadsetBelowTwentyPercentMustChargeFirst)
{
    // The threshold is read as a global first; the 19 and 20 cases straddle it only while it stays
    // 20.
    EXPECT_EQ(engine.globalObject().property(QStringLiteral("zephyraUpdateBattery")).toInt(), 20);
    const struct {
        bool dongle;
        int battery;
        bool needsCharge;
    } cases[] = {{false, 19, true}, {false, 20, false}, {false, 0, true}, {true, 19, false}, {true, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(call("zephyraUpdateNeedsCharge", {c.dongle, c.battery}).toBool(), c.needsCharge)
            << (c.dongle ? "dongle " : "headset ") << c.battery;
}

TEST_F(UtilsScriptTest, ZephyraUpdateStatusesSayWhereTheUpdateIs)
{
    // The rule goes by the statuses' names, whatever their numbers.
    QJSValue statuses = engine.newObject();
    const char* names[] = {"NotStarted", "Starting", "Updating", "Applying", "Success", "Failed"};
    // Values 10 to 15, e.g. Success as 14, differ from a zero-based order, so a script comparing
    // against fixed numbers instead of the names fails.
    for (int i = 0; i < 6; ++i)
        statuses.setProperty(QLatin1String(names[i]), 10 + i);

    const QString progress = QStringLiteral("Update In Progress.");
    const QString installed = QStringLiteral("FW update installed.");
    // The cases expect this reminder only when a dongle succeeds while the headset was not already
    // up to date.
    const QString headsetToo = installed
        + QStringLiteral("\nPlease ensure both dongle and headset firmware\nare up to date. Headset firmware must be "
                         "installed\nby plugging in your headphones via USB cable.");
    const QString failed = QStringLiteral("Failed during Firmware Update.\nPlease try again after\n");
    // An empty text marks a status that must return null; every other case must return an object
    // with text and ended.
    const struct {
        const char* status;
        bool dongle;
        bool headsetWasUpToDate;
        QString text; // empty: the status changes nothing
        bool ended;
    } cases[] = {
        {"NotStarted", false, false, QString(), false},
        {"Starting", false, false, progress, false},
        {"Updating", true, false, progress, false},
        {"Applying", false, true, progress, false},
        {"Success", false, false, installed, true},
        {"Success", true, true, installed, true},
        {"Success", true, false, headsetToo, true},
        {"Failed", true, false, failed + QStringLiteral("reconnecting the Dongle."), true},
        {"Failed", false, true, failed + QStringLiteral("power cycling Zephyra."), true},
    };
    // Arguments are the status value, the statuses object, whether the device is a dongle, and
    // whether the headset was already up to date. A failure ends with a reconnect hint for a
    // dongle and a power-cycle hint otherwise.
    for (const auto& c : cases) {
        const QJSValue state = call("zephyraUpdateState", {statuses.property(QLatin1String(c.status)), statuses,
                                                           c.dongle, c.headsetWasUpToDate});
        if (c.text.isEmpty()) {
            EXPECT_TRUE(state.isNull()) << c.status;
            continue;
        }
        EXPECT_EQ(state.property(QStringLiteral("text")).toString(), c.text) << c.status << " " << c.dongle;
        EXPECT_EQ(state.property(QStringLiteral("ended")).toBool(), c.ended) << c.status;
    }
    // 99 matches none of the names, so an unknown status also yields null.
    EXPECT_TRUE(call("zephyraUpdateState", {99, statuses, false, false}).isNull());
}

} // namespace
