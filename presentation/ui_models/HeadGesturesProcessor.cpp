/*
 * Converts head angles into simulated key presses. setEulerAngles stores pitch, yaw and roll and
 * re-evaluates every gesture of the current profile. Each gesture reads one axis: a position
 * gesture holds or clicks its keys while the angle is past its threshold, and a twitch gesture
 * fires when the head passes the threshold and returns near the centre within getTimeoutMsecs.
 * Keys go out through the owned KeysSimulator, and each binding remembers whether it is pressed so
 * that only changes are sent. Steps that leave the current profile first release its held keys
 * through unpressAll.
 */
#include "ui_models/HeadGesturesProcessor.h"

#include "GlobalLogger.h"
#include "KeysSimulator.h"
#include "QDomHelpers.h"

#include <QTime>

#include <algorithm>

using UIModels::HeadGesturesProcessor;
using GestureType = HeadGesturesProcessor::GestureType;
using Axis = HeadGesturesProcessor::Axis;

// Gives each gesture a lowercase key and a translatable label; the twitch labels carry a line
// break so they show on two lines.
template <>
void EnumerMetadataStorageHelper<GestureType>::FillData(Data& data)
{
    EnumerAppend(data, GestureType::LookDown, "look_down", QT_TRANSLATE_NOOP("QCoreApplication", "LOOK DOWN"));
    EnumerAppend(data, GestureType::LookUp, "look_up", QT_TRANSLATE_NOOP("QCoreApplication", "LOOK UP"));
    EnumerAppend(data, GestureType::TurnLeft, "turn_left", QT_TRANSLATE_NOOP("QCoreApplication", "TURN LEFT"));
    EnumerAppend(data, GestureType::TurnRight, "turn_right", QT_TRANSLATE_NOOP("QCoreApplication", "TURN RIGHT"));
    EnumerAppend(data, GestureType::TiltLeft, "tilt_left", QT_TRANSLATE_NOOP("QCoreApplication", "TILT LEFT"));
    EnumerAppend(data, GestureType::TiltRight, "tilt_right", QT_TRANSLATE_NOOP("QCoreApplication", "TILT RIGHT"));
    EnumerAppend(data, GestureType::NodUpDown, "nod_up_down", QT_TRANSLATE_NOOP("QCoreApplication", "NOD\nUP/DOWN"));
    EnumerAppend(data, GestureType::ShakeLeftRight, "shake_left_right",
                 QT_TRANSLATE_NOOP("QCoreApplication", "SHAKE\nLEFT/RIGHT"));
    EnumerAppend(data, GestureType::NodLeftRight, "nod_left_right",
                 QT_TRANSLATE_NOOP("QCoreApplication", "NOD\nLEFT/RIGHT"));
}

// Axes get keys only, with no translatable label.
template <>
void EnumerMetadataStorageHelper<Axis>::FillData(Data& data)
{
    EnumerAppend(data, Axis::Pitch, "pitch");
    EnumerAppend(data, Axis::Yaw, "yaw");
    EnumerAppend(data, Axis::Roll, "roll");
}

namespace UIModels {

namespace {

// Degrees; a negative threshold or bound means the opposite direction on the gesture's axis.
struct GestureInfo
{
    double defaultThreshold;
    double min;
    double max;
};

// Indexed by the gesture type's value.
constexpr GestureInfo kGestures[HeadGesturesProcessor::GestureCount] = {
    {8, 4, 25},   {-8, -25, -5}, {-8, -30, -5}, {8, 5, 30},   {5, 3, 20},
    {-5, -20, -3}, {18, -90, 90}, {23, -90, 90}, {30, -90, 90},
};

// A twitch threshold closer to zero than this is pushed out to plus or minus 5 by
// fitTwitchThreshold.
constexpr double kTwitchDeadBand = 5.0;
// After the sign flip, an angle below 2 degrees counts as back at the centre (phase 0); from 2
// degrees up to the threshold counts as on the way (phase 1).
constexpr float kTwitchCentre = 2.0f;

// Out-of-range enum values are clamped to the last entry, so the table is never read past its end;
// a value of 12 reads entry 8.
const GestureInfo& InfoOf(GestureType type)
{
    return kGestures[std::min<uint32_t>(uint32_t(type), HeadGesturesProcessor::GestureCount - 1)];
}

} // namespace

// Every gesture gets a binding with the table's default threshold, so bindings.at never misses.
// Only the two tilts start enabled, with a scan code and a label, and twitch starts off on all
// three axes. The file loader also builds profiles through this constructor and then overwrites
// them.
HeadGesturesProcessor::GesturesProfile::GesturesProfile(QString profileName) : name(std::move(profileName))
{
    bindings.reserve(GestureCount);
    twitchFlags.reserve(3);
    for (uint32_t i = 0; i < GestureCount; ++i) {
        const auto type = GestureType(i);
        if (type == GestureType::TiltLeft)
            bindings.emplace(type, KeyBinding(kGestures[i].defaultThreshold, {16}, QStringLiteral("Q"), true));
        else if (type == GestureType::TiltRight)
            bindings.emplace(type, KeyBinding(kGestures[i].defaultThreshold, {18}, QStringLiteral("E"), true));
        else
            bindings.emplace(type, KeyBinding(kGestures[i].defaultThreshold, {}, QString(), false));
    }
    for (Axis axis : {Axis::Pitch, Axis::Yaw, Axis::Roll})
        twitchFlags.emplace(axis, false);
}

// Starts with one default profile so currentProfile() is valid even when loadProfiles refuses the
// file or finds none; a successful load replaces it.
HeadGesturesProcessor::HeadGesturesProcessor(std::unique_ptr<Platform::KeysSimulator> keys, TimeOfDay clock)
    : m_keys(std::move(keys)), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QTime::currentTime().msecsSinceStartOfDay(); };
    m_profiles.emplace_back();
    loadProfiles();
}

// Held keys are released before anything else. The profiles are saved unless a file refused at
// start is being kept and nothing has changed since; a changed profile list is saved even over a
// kept file.
HeadGesturesProcessor::~HeadGesturesProcessor()
{
    unpressAll();
    if (!m_keepRejectedFile || m_profilesChanged)
        saveProfiles();
}

int HeadGesturesProcessor::now() const
{
    return m_clock();
}

// NodLeftRight and both tilts fall through to Roll.
HeadGesturesProcessor::Axis HeadGesturesProcessor::AxisOf(GestureType type)
{
    switch (type) {
    case GestureType::LookDown:
    case GestureType::LookUp:
    case GestureType::NodUpDown:
        return Axis::Pitch;
    case GestureType::TurnLeft:
    case GestureType::TurnRight:
    case GestureType::ShakeLeftRight:
        return Axis::Yaw;
    default:
        return Axis::Roll;
    }
}

float HeadGesturesProcessor::angleOf(Axis axis) const
{
    switch (axis) {
    case Axis::Pitch:
        return m_pitch;
    case Axis::Yaw:
        return m_yaw;
    default:
        return m_roll;
    }
}

const HeadGesturesProcessor::KeyBinding& HeadGesturesProcessor::binding(GestureType type) const
{
    return currentProfile().bindings.at(type);
}

HeadGesturesProcessor::KeyBinding& HeadGesturesProcessor::mutableBinding(GestureType type)
{
    return currentProfile().bindings.at(type);
}

// Each sample re-evaluates all nine bindings against the new angles.
void HeadGesturesProcessor::setEulerAngles(float pitch, float yaw, float roll)
{
    m_pitch = pitch;
    m_yaw = yaw;
    m_roll = roll;
    updateBindedKeys();
}

// Switching off makes every binding see the disabled state and release its keys.
void HeadGesturesProcessor::setGesturesEnabled(bool enabled)
{
    if (enabled == m_gesturesEnabled)
        return;
    m_gesturesEnabled = enabled;
    updateBindedKeys();
}

void HeadGesturesProcessor::updateBindedKeys()
{
    for (uint32_t i = 0; i < GestureCount; ++i)
        updateBindedKey(GestureType(i));
}

// Turns gestures off for one pass so every binding of the current profile goes through a release,
// then turns them back on. With gestures already off it returns at once: while gestures are off,
// updateBindedKey releases keys and never presses them. It only reaches the current profile, so
// callers run it before switching or replacing profiles.
void HeadGesturesProcessor::unpressAll()
{
    if (!m_gesturesEnabled)
        return;
    m_gesturesEnabled = false;
    updateBindedKeys();
    m_gesturesEnabled = true;
}

// A disabled binding, or gestures switched off, releases any held keys. Otherwise types above 5
// (the three twitches) take the twitch path and the rest the position path.
void HeadGesturesProcessor::updateBindedKey(GestureType type)
{
    if (uint32_t(type) >= GestureCount)
        return;
    KeyBinding& b = mutableBinding(type);
    if (!b.enabled || !m_gesturesEnabled) {
        updateKeyPress(b, false);
        return;
    }
    if (isTwitchGesture(type))
        updateTwitch(b, type);
    else
        updatePosition(b, type);
}

// With twitch on for this axis, the angle is treated as 0, and since every position range excludes
// zero the gesture stays inactive. A negative threshold flips both values: LookUp at -8 with pitch
// -10 compares 10 > 8 and is active.
void HeadGesturesProcessor::updatePosition(KeyBinding& b, GestureType type)
{
    float v = isTwitchEnabled(AxisOf(type)) ? 0.0f : angleOf(AxisOf(type));
    double t = b.threshold;
    if (t < 0) {
        t = -t;
        v = -v;
    }
    // Strictly greater, so an angle exactly at the threshold is inactive.
    const bool active = double(v) > t;
    if (b.pressAndHold)
        updateKeyPress(b, active);
    else
        updateKeyPressClick(b, active);
}

// A small state machine per binding. If twitch is off for the axis, any held key is released.
void HeadGesturesProcessor::updateTwitch(KeyBinding& b, GestureType type)
{
    const Axis axis = AxisOf(type);
    if (!isTwitchEnabled(axis)) {
        updateKeyPress(b, false);
        return;
    }
    float v = angleOf(axis);
    double t = b.threshold;
    if (t < 0) {
        t = -t;
        v = -v;
    }
    // Phase 2 past the threshold, 1 between 2 degrees and the threshold, 0 below 2 degrees.
    const int phase = double(v) > t ? 2 : (v >= kTwitchCentre ? 1 : 0);

    // The deadline is set only on entering phase 2, so staying past the threshold does not extend
    // it. For example, NodUpDown at 18 with pitch 20 at 1000 ms sets the deadline to 3000.
    if (phase == 2) {
        if (b.twitchPhase != 2)
            b.twitchDeadline = QTime::fromMSecsSinceStartOfDay(now()).addMSecs(getTimeoutMsecs()).msecsSinceStartOfDay();
        b.twitchPhase = 2;
        return;
    }
    // Phase 1 keeps any running deadline; phase 0 with no twitch under way just records the phase.
    if (phase == 1 || b.twitchDeadline == -1) {
        b.twitchPhase = phase;
        return;
    }
    // The head came back too late: the phase resets without firing. The stale deadline stays, so
    // later phase-0 samples land here again until a new pass sets a fresh one.
    if (now() > b.twitchDeadline) {
        b.twitchPhase = 0;
        return;
    }
    // Back near the centre in time, such as pitch 1 at 2500 ms against a deadline of 3000:
    // press-and-hold toggles the held state (first twitch presses, next releases), otherwise one
    // click is sent.
    if (b.pressAndHold)
        updateKeyPress(b, !b.pressed);
    else
        click(b);
    b.twitchDeadline = -1;
    b.twitchPhase = 0;
}

// Keys go down in list order.
void HeadGesturesProcessor::pressAll(const KeyBinding& b)
{
    for (int code : b.scanCodes)
        m_keys->sendKeyPress(unsigned(code), true);
}

// Keys come up in reverse order, so the first key pressed is the last released.
void HeadGesturesProcessor::releaseAll(const KeyBinding& b)
{
    for (auto it = b.scanCodes.crbegin(); it != b.scanCodes.crend(); ++it)
        m_keys->sendKeyPress(unsigned(*it), false);
}

// Press and release at once, with no hold in between.
void HeadGesturesProcessor::click(const KeyBinding& b)
{
    pressAll(b);
    releaseAll(b);
}

// Sends only on a change, so repeated samples on the same side send nothing.
void HeadGesturesProcessor::updateKeyPress(KeyBinding& b, bool pressed)
{
    if (pressed == b.pressed)
        return;
    b.pressed = pressed;
    if (pressed)
        pressAll(b);
    else
        releaseAll(b);
}

// Clicks only when the gesture becomes active; becoming inactive just records the state.
void HeadGesturesProcessor::updateKeyPressClick(KeyBinding& b, bool pressed)
{
    if (pressed == b.pressed)
        return;
    b.pressed = pressed;
    if (pressed)
        click(b);
}

double HeadGesturesProcessor::getThreshold(GestureType type) const
{
    return binding(type).threshold;
}

std::pair<double, double> HeadGesturesProcessor::getThresholdRange(GestureType type) const
{
    const GestureInfo& info = InfoOf(type);
    return {info.min, info.max};
}

// Clamps to the gesture's range, then applies the twitch dead band. LookDown at 30 becomes 25;
// NodUpDown at 2 stays inside -90..90 and then becomes 5.
double HeadGesturesProcessor::fitThreshold(GestureType type, double value) const
{
    const GestureInfo& info = InfoOf(type);
    const double clamped = value < info.min ? info.min : std::min(value, info.max);
    return isTwitchGesture(type) ? fitTwitchThreshold(type, clamped) : clamped;
}

// Zero maps to +5, and -5 up to just below zero maps to -5.
double HeadGesturesProcessor::fitTwitchThreshold(GestureType, double value) const
{
    if (value >= 0 && value <= kTwitchDeadBand)
        return kTwitchDeadBand;
    if (value >= -kTwitchDeadBand && value < 0)
        return -kTwitchDeadBand;
    return value;
}

// Keys are not re-evaluated here; the new threshold takes effect at the next update.
void HeadGesturesProcessor::setThreshold(GestureType type, double value)
{
    mutableBinding(type).threshold = fitThreshold(type, value);
    m_profilesChanged = true;
}

QString HeadGesturesProcessor::getButton(GestureType type) const
{
    return binding(type).button;
}

bool HeadGesturesProcessor::isPressAndHold(GestureType type) const
{
    return binding(type).pressAndHold;
}

// The binding is first disabled and evaluated, so any key held with the old scan codes is released
// before the codes are replaced.
void HeadGesturesProcessor::setBindedButtons(GestureType type, QList<int> scanCodes, QString button, bool pressAndHold)
{
    KeyBinding& b = mutableBinding(type);
    b.enabled = false;
    updateBindedKey(type);
    // An empty list leaves the binding disabled with no label; the old scan codes stay but are not
    // used while disabled.
    if (scanCodes.isEmpty()) {
        b.button.clear();
    } else {
        b.enabled = true;
        b.scanCodes = std::move(scanCodes);
        b.button = std::move(button);
        b.pressAndHold = pressAndHold;
    }
    m_profilesChanged = true;
    updateBindedKey(type);
}

// Only an axis already in the map is changed; keys are not re-evaluated here.
void HeadGesturesProcessor::setTwitchEnabled(Axis axis, bool enabled)
{
    auto it = currentProfile().twitchFlags.find(axis);
    if (it == currentProfile().twitchFlags.end())
        return;
    it->second = enabled;
    m_profilesChanged = true;
}

bool HeadGesturesProcessor::isTwitchEnabled(Axis axis) const
{
    const auto it = currentProfile().twitchFlags.find(axis);
    return it != currentProfile().twitchFlags.end() && it->second;
}

QStringList HeadGesturesProcessor::getProfiles() const
{
    QStringList names;
    names.reserve(int(m_profiles.size()));
    for (const GesturesProfile& p : m_profiles)
        names.append(p.name);
    return names;
}

// Keys of the old profile are released before the switch, since unpressAll only sees the current
// profile. Re-selecting the same index does not count as a change.
void HeadGesturesProcessor::setCurrentProfile(size_t index)
{
    if (index >= m_profiles.size())
        return;
    unpressAll();
    if (index != m_currentProfile)
        m_profilesChanged = true;
    m_currentProfile = index;
}

// Names are not checked for duplicates, so two profiles may share one.
bool HeadGesturesProcessor::addProfile(const QString& name)
{
    if (name.isEmpty())
        return false;
    if (!Utils::QDomHelpers::IsXmlText(name)) {
        GlobalLogger::Instance().message(QtWarningMsg,
                                         "Profile name refused: it holds a character that gestures.xml cannot keep");
        return false;
    }
    m_profiles.emplace_back(name);
    m_profilesChanged = true;
    return true;
}

// At least one profile always remains. Removing the current profile falls back to index 0;
// removing one below it shifts the index down, so with current 3, removing 1 leaves current at 2.
bool HeadGesturesProcessor::removeProfile(size_t index)
{
    if (m_profiles.size() < 2 || index >= m_profiles.size())
        return false;
    unpressAll();
    if (index == m_currentProfile)
        m_currentProfile = 0;
    else if (index < m_currentProfile)
        --m_currentProfile;
    m_profiles.erase(m_profiles.begin() + std::ptrdiff_t(index));
    m_profilesChanged = true;
    return true;
}

} // namespace UIModels
