/*
 * Tests the Enumer tables that map enum values to names and translated captions. The checks cover
 * which value counts as invalid and default, out-of-range indexed access, exact name matching,
 * assignment checks, and caption refills after a language change. A parameterised table checks
 * each real enum through type-erased lambdas. Two local enums fill their own tables to show that
 * the invalid value does not depend on table order. Fixture tests install a prefixing translator
 * and check that the main thread refills the shared captions while a worker thread does not touch
 * them; a last test reads captions from several threads at once.
 */
#include "DeviceData.h"
#include "DeviceTypes.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using DeviceData::EqProfile;
using DeviceData::SoundMode;
using DeviceData::Status3D;

namespace {

// Each enum's static calls are wrapped behind uint64_t results, so one parameterised test covers
// 8-bit and 32-bit enums of different types.
struct TableFacts
{
    std::string name;
    std::function<uint64_t()> invalid;
    std::function<uint64_t()> byDefault;
    std::function<int()> count;
    std::function<uint64_t()> atMinusOne;
    std::function<uint64_t()> atCount;
    uint64_t expectedInvalid;
    uint64_t expectedDefault;
    int expectedCount;
};

// At(-1) and At(count) sit one step past each end of the table, and both are expected to give the
// invalid value.
template <typename T>
TableFacts factsOf(const char* name, uint64_t invalid, uint64_t byDefault, int count)
{
    return {name,
            [] { return static_cast<uint64_t>(Enumer<T>::Invalid()); },
            [] { return static_cast<uint64_t>(Enumer<T>::Default()); },
            [] { return Enumer<T>::Values().size(); },
            [] { return static_cast<uint64_t>(Enumer<T>::At(-1)); },
            [] { return static_cast<uint64_t>(Enumer<T>::At(Enumer<T>::Values().size())); },
            invalid,
            byDefault,
            count};
}

class EnumerTables : public ::testing::TestWithParam<TableFacts>
{};

TEST_P(EnumerTables, InvalidDefaultAndBounds)
{
    const TableFacts& facts = GetParam();
    EXPECT_EQ(facts.invalid(), facts.expectedInvalid);
    // Calls Invalid() a second time so that a cached result is compared with the first one.
    EXPECT_EQ(facts.invalid(), facts.expectedInvalid) << "cached value differs";
    EXPECT_EQ(facts.byDefault(), facts.expectedDefault);
    EXPECT_EQ(facts.count(), facts.expectedCount);
    EXPECT_EQ(facts.atMinusOne(), facts.expectedInvalid);
    EXPECT_EQ(facts.atCount(), facts.expectedInvalid);
}

// EqProfile has 8 entries, invalid 8 and default 1. For DeviceType and ZephyraHwType the default
// equals the invalid value, 4. The last lambda turns each param's name into the test name suffix.
INSTANTIATE_TEST_SUITE_P(
    AllTables, EnumerTables,
    ::testing::Values(factsOf<EqProfile>("EqProfile", 8, 1, 8), factsOf<Status3D>("Status3D", 4, 0, 4),
                      factsOf<SoundMode>("SoundMode", 3, 0, 3), factsOf<DeviceType>("DeviceType", 4, 4, 4),
                      factsOf<ZephyraHwType>("ZephyraHwType", 4, 4, 4)),
    [](const ::testing::TestParamInfo<TableFacts>& info) { return info.param.name; });

// Fixes the underlying widths that the uint64_t casts in TableFacts must cover.
static_assert(sizeof(EqProfile) == 1 && sizeof(Status3D) == 1 && sizeof(SoundMode) == 1, "8-bit enums");
static_assert(sizeof(DeviceType) == 4 && sizeof(ZephyraHwType) == 4, "32-bit enums");

// An enum that fills its whole 8-bit width except one value near the top,
// and one whose table is not in value order.
enum class Dense : uint8_t {};
enum class Sparse : uint32_t {};

} // namespace

// Every 8-bit value except 200 has an entry, so 200 is the only absent value and the test expects
// Invalid() to find it. Every entry shares the name "v".
template <>
void EnumerMetadataStorageHelper<Dense>::FillData(Data& data)
{
    for (int v = 0; v <= 255; ++v) {
        if (v != 200)
            EnumerAppend(data, static_cast<Dense>(v), "v");
    }
}

// Entries are out of value order, and value 1 appears twice under different names. The lowest
// absent value is therefore 2.
template <>
void EnumerMetadataStorageHelper<Sparse>::FillData(Data& data)
{
    EnumerAppend(data, static_cast<Sparse>(1), "one");
    EnumerAppend(data, static_cast<Sparse>(0), "zero");
    EnumerAppend(data, static_cast<Sparse>(3), "three");
    EnumerAppend(data, static_cast<Sparse>(1), "duplicate");
}

TEST(EnumerInvalid, SearchesTheWholeWidthAndIgnoresTableOrder)
{
    EXPECT_EQ(static_cast<int>(Enumer<Dense>::Invalid()), 200);
    EXPECT_EQ(static_cast<int>(Enumer<Sparse>::Invalid()), 2);
    // Default() gives the same value as Invalid() for this table.
    EXPECT_EQ(static_cast<int>(Enumer<Sparse>::Default()), 2);
    // The first entry with a value wins; names are matched in table order.
    EXPECT_EQ(Enumer<Sparse>::NameOrDefault(static_cast<Sparse>(1), QString()), QStringLiteral("one"));
    EXPECT_EQ(static_cast<int>(Enumer<Sparse>::ValueOrDefault(QStringLiteral("duplicate"), Sparse{})), 1);
    // At() indexes table order, not values: index 1 is the second entry, value 0.
    EXPECT_EQ(static_cast<int>(Enumer<Sparse>::At(1)), 0);
}

TEST(EnumerLookups, NamesAreMatchedExactly)
{
    EqProfile profile = EqProfile::Warm;
    // Matching is exact and case-sensitive. "Flat" is a caption rather than a name, and "FLATTEN"
    // differs in case; a failed Value() leaves profile unchanged.
    EXPECT_FALSE(Enumer<EqProfile>::Value(profile, QStringLiteral("Flat")));
    EXPECT_FALSE(Enumer<EqProfile>::Value(profile, QStringLiteral("FLATTEN")));
    EXPECT_EQ(profile, EqProfile::Warm);
    EXPECT_TRUE(Enumer<EqProfile>::Value(profile, QStringLiteral("flatten")));
    EXPECT_EQ(profile, EqProfile::Flatten);

    EXPECT_EQ(Enumer<SoundMode>::ValueOrDefault(QStringLiteral("hi_res"), SoundMode::Surround7_1), SoundMode::HiRes);
    EXPECT_EQ(Enumer<SoundMode>::ValueOrDefault(QStringLiteral("nope"), SoundMode::Stereo2_0), SoundMode::Stereo2_0);
    EXPECT_EQ(Enumer<ZephyraHwType>::ValueOrDefault(QStringLiteral("xbox_dongle"), ZephyraHwType::PsHeadset),
              ZephyraHwType::XboxDongle);
}

TEST(EnumerLookups, NamesOfValues)
{
    const QString fallback = QStringLiteral("fallback");
    QString out = QStringLiteral("untouched");
    // Value 9 has no entry, so Name() returns false and leaves out untouched.
    EXPECT_FALSE(Enumer<EqProfile>::Name(out, static_cast<EqProfile>(9)));
    EXPECT_EQ(out, QStringLiteral("untouched"));
    EXPECT_EQ(Enumer<EqProfile>::NameOrDefault(static_cast<EqProfile>(9), fallback), fallback);
    EXPECT_EQ(Enumer<EqProfile>::NameOrDefault(EqProfile::FootSteps, fallback), QStringLiteral("foot_steps"));
    EXPECT_EQ(Enumer<DeviceType>::NameOrDefault(DeviceType::Zephyra, Utils::GetDummyQString()), QStringLiteral("zephyra"));
    EXPECT_EQ(Enumer<Status3D>::NameOrDefault(Status3D::Manual, fallback), QStringLiteral("manual"));
    EXPECT_EQ(Enumer<SoundMode>::NameOrDefault(SoundMode::Surround7_1, fallback), QStringLiteral("7_1"));
}

TEST(EnumerLookups, ValidityAndAssignment)
{
    EqProfile target = EqProfile::Music;
    // An unknown value is refused and target keeps its old value.
    EXPECT_FALSE(Enumer<EqProfile>::AssignIfValid(target, static_cast<EqProfile>(9)));
    EXPECT_EQ(target, EqProfile::Music);
    EXPECT_TRUE(Enumer<EqProfile>::AssignIfValid(target, EqProfile::Rpg));
    EXPECT_EQ(target, EqProfile::Rpg);
    EXPECT_TRUE(Enumer<DeviceType>::IsValid(DeviceType::None));
    EXPECT_FALSE(Enumer<DeviceType>::IsValid(static_cast<DeviceType>(0xFFFFFFFFu)));
    EXPECT_EQ(Enumer<EqProfile>::At(0), EqProfile::Flatten);
    EXPECT_EQ(Enumer<EqProfile>::AtAssert(7), EqProfile::Warm);
    // One past the last index gives the invalid value, like At().
    EXPECT_EQ(Enumer<EqProfile>::AtAssert(8), Enumer<EqProfile>::Invalid());
}

TEST(EnumerLookups, ValuesInTableOrder)
{
    const QVector<ZephyraHwType> expected{ZephyraHwType::PsHeadset, ZephyraHwType::PsDongle,
                                          ZephyraHwType::XboxHeadset, ZephyraHwType::XboxDongle};
    EXPECT_EQ(Enumer<ZephyraHwType>::Values(), expected);
    // Same address on each call: Values() returns one stored container rather than a fresh copy.
    EXPECT_EQ(&Enumer<ZephyraHwType>::Values(), &Enumer<ZephyraHwType>::Values());
}

TEST(EnumerCaptions, TranslatedAndUntranslatedTables)
{
    QString out = QStringLiteral("x");
    // DeviceType entries exist but have empty captions. Translation() succeeds with an empty
    // string, and only the entry-less value 4 falls back.
    EXPECT_TRUE(Enumer<DeviceType>::Translation(out, DeviceType::Zephyra));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(Enumer<DeviceType>::TranslationOrDefault(DeviceType::Zephyra, QStringLiteral("fallback")).isEmpty());
    EXPECT_EQ(Enumer<DeviceType>::TranslationOrDefault(static_cast<DeviceType>(4), QStringLiteral("fallback")),
              QStringLiteral("fallback"));

    out = QStringLiteral("untouched");
    EXPECT_FALSE(Enumer<EqProfile>::Translation(out, static_cast<EqProfile>(8)));
    EXPECT_EQ(out, QStringLiteral("untouched"));
    // Captions differ from names: EqProfile::Flatten is named "flatten" but captioned "Flat".
    EXPECT_EQ(Enumer<EqProfile>::TranslationOrDefault(EqProfile::Flatten, QString()), QStringLiteral("Flat"));
    EXPECT_EQ(Enumer<SoundMode>::TranslationOrDefault(SoundMode::Surround7_1, QString()), QStringLiteral("7.1 CHANNEL"));
    EXPECT_EQ(Enumer<Status3D>::Translations(),
              (QStringList{QStringLiteral("OFF"), QStringLiteral("MANUAL"), QStringLiteral("AUTO"), QStringLiteral("ON")}));
    EXPECT_EQ(Enumer<EqProfile>::Translations(),
              (QStringList{QStringLiteral("Flat"), QStringLiteral("Default"), QStringLiteral("Foot Steps"),
                           QStringLiteral("Ballistics"), QStringLiteral("Music"), QStringLiteral("Racing"),
                           QStringLiteral("RPG"), QStringLiteral("Warm")}));
}

namespace {

// Translates every caption of the "QCoreApplication" context by a prefix.
class PrefixTranslator : public QTranslator
{
public:
    explicit PrefixTranslator(QString prefix) : m_prefix(std::move(prefix)) {}
    // Reports itself non-empty even though it loads no file, so Qt treats it as a usable
    // translator.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        // Other contexts get a null string, so the lookup falls through to the source text. Enum
        // captions come from this context, so "Flat" becomes "xx Flat".
        if (qstrcmp(context, "QCoreApplication") != 0)
            return QString();
        return m_prefix + QString::fromUtf8(sourceText);
    }

private:
    QString m_prefix;
};

size_t translatedCount()
{
    // Number of EqProfile captions currently filled in the shared table: 0 right after
    // invalidation, 8 after a full refill.
    return EnumerMetadataStorageHelper<EqProfile>::GetData().node.translatedCount.load();
}

class EnumerLanguageChange : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Removes the translator before invalidating and refilling, so the captions are rebuilt in
        // English and later tests see the original text. Reversing the order would refill with the
        // prefix.
        QCoreApplication::removeTranslator(&m_translator);
        EnumerInvalidateTranslations();
        Enumer<EqProfile>::Translations();
    }

    void switchLanguage()
    {
        // Captions and the list are made in English first.
        ASSERT_EQ(Enumer<EqProfile>::Translations().first(), QStringLiteral("Flat"));
        ASSERT_TRUE(QCoreApplication::installTranslator(&m_translator));
        EnumerInvalidateTranslations();
        // Invalidation must empty the shared table before any lookup refills it.
        ASSERT_EQ(translatedCount(), 0u);
    }

    // Lives as long as the fixture and is removed in TearDown before it is destroyed.
    PrefixTranslator m_translator{QStringLiteral("xx ")};
};

} // namespace

TEST_F(EnumerLanguageChange, MainThreadRefillsCaptionsInPlace)
{
    switchLanguage();
    // After the refill, names and the value list stay as they were; only captions change.
    const QStringList captions = Enumer<EqProfile>::Translations();
    ASSERT_EQ(captions.size(), 8);
    EXPECT_EQ(captions.first(), QStringLiteral("xx Flat"));
    EXPECT_EQ(captions.last(), QStringLiteral("xx Warm"));
    EXPECT_EQ(translatedCount(), 8u);
    EXPECT_EQ(Enumer<EqProfile>::Values().size(), 8);
    EXPECT_EQ(Enumer<EqProfile>::NameOrDefault(EqProfile::Warm, QString()), QStringLiteral("warm"));
}

TEST_F(EnumerLanguageChange, ListFollowsARefillDoneByASingleLookup)
{
    switchLanguage();
    QString caption;
    // A single caption lookup refills the table, and the list returned afterwards must reflect
    // that refill.
    ASSERT_TRUE(Enumer<EqProfile>::Translation(caption, EqProfile::Racing));
    EXPECT_EQ(caption, QStringLiteral("xx Racing"));
    // The single lookup refilled the table; the cached list must not stay English.
    EXPECT_EQ(Enumer<EqProfile>::Translations().at(5), QStringLiteral("xx Racing"));
}

TEST_F(EnumerLanguageChange, WorkerThreadUsesItsOwnTableAndLeavesTheSharedOneAlone)
{
    switchLanguage();
    QString workerCaption;
    QStringList workerList;
    bool found = false;
    // Joined at once, so the captured locals are read only after the worker is done.
    std::thread([&] {
        found = Enumer<EqProfile>::Translation(workerCaption, EqProfile::Music);
        workerList = Enumer<EqProfile>::Translations();
    }).join();
    EXPECT_TRUE(found);
    EXPECT_EQ(workerCaption, QStringLiteral("xx Music"));
    EXPECT_EQ(workerList.size(), 8);
    // The worker still got translated captions, yet the shared count stays 0. The main thread's
    // later refill must produce the same text.
    EXPECT_EQ(translatedCount(), 0u) << "a worker thread refilled the shared table";

    QString mainCaption;
    ASSERT_TRUE(Enumer<EqProfile>::Translation(mainCaption, EqProfile::Music));
    EXPECT_EQ(mainCaption, workerCaption);
    EXPECT_EQ(Enumer<EqProfile>::Translations(), workerList);
}

TEST(EnumerThreads, ManyWorkersReadCaptionsWhileTheMainThreadDoes)
{
    std::vector<std::thread> workers;
    // One counter per worker, so no element is written by two threads.
    std::vector<int> mismatches(4, 0);
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([w, &mismatches] {
            for (int i = 0; i < 200; ++i) {
                // Status3D(4) is the invalid value expected in the table above.
                if (Enumer<Status3D>::TranslationOrDefault(Status3D::Auto, QString()) != QStringLiteral("AUTO") ||
                    Enumer<Status3D>::Default() != Status3D::Off || Enumer<Status3D>::Invalid() != Status3D(4))
                    ++mismatches[w];
            }
        });
    }
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(Enumer<Status3D>::TranslationOrDefault(Status3D::On, QString()), QStringLiteral("ON"));
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
