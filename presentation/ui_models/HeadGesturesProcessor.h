#pragma once

#include "Enumer.h"
#include "Utils.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Platform {
class KeysSimulator;
}

namespace UIModels {

// Turns the head's Euler angles into key presses: six position gestures (the
// head held past a threshold on one side of an axis) and three twitches (past
// the threshold and back near the centre within two seconds). Bindings live
// in named profiles kept in "gestures.xml". GUI thread only.
class HeadGesturesProcessor
{
public:
    enum class GestureType : uint32_t
    {
        LookDown = 0,
        LookUp = 1,
        TurnLeft = 2,
        TurnRight = 3,
        TiltLeft = 4,
        TiltRight = 5,
        NodUpDown = 6,
        ShakeLeftRight = 7,
        NodLeftRight = 8,
    };
    static constexpr uint32_t GestureCount = 9;

    enum class Axis : uint32_t
    {
        Pitch = 0,
        Yaw = 1,
        Roll = 2,
    };

    struct KeyBinding
    {
        KeyBinding(double threshold, QList<int> scanCodes, QString button, bool enabled)
            : threshold(threshold), scanCodes(std::move(scanCodes)), button(std::move(button)), enabled(enabled)
        {
        }

        double threshold; // degrees; the sign picks the direction
        QList<int> scanCodes; // PC set 1, pressed in list order
        QString button;
        bool enabled;
        bool pressAndHold = true;
        // Run-time state, never stored.
        bool pressed = false;
        int twitchPhase = 0;     // 0 near the centre, 1 on the way, 2 past the threshold
        int twitchDeadline = -1; // milliseconds since midnight; -1 when no twitch is under way
    };

    // Milliseconds since midnight.
    using TimeOfDay = std::function<int()>;

    // The platform's key simulator and the time of day.
    HeadGesturesProcessor();
    // keys must not be null; an empty clock reads the time of day.
    explicit HeadGesturesProcessor(std::unique_ptr<Platform::KeysSimulator> keys, TimeOfDay clock = {});
    ~HeadGesturesProcessor();

    HeadGesturesProcessor(const HeadGesturesProcessor&) = delete;
    HeadGesturesProcessor& operator=(const HeadGesturesProcessor&) = delete;

    void setEulerAngles(float pitch, float yaw, float roll);
    void setGesturesEnabled(bool enabled);
    bool areGesturesEnabled() const { return m_gesturesEnabled; }
    void updateBindedKeys();
    void updateBindedKey(GestureType type);
    // Releases every key the current profile holds down.
    void unpressAll();

    double getThreshold(GestureType type) const;
    std::pair<double, double> getThresholdRange(GestureType type) const;
    double fitThreshold(GestureType type, double value) const;
    double fitTwitchThreshold(GestureType type, double value) const;
    void setThreshold(GestureType type, double value);
    QString getButton(GestureType type) const;
    bool isPressAndHold(GestureType type) const;
    void setBindedButtons(GestureType type, QList<int> scanCodes, QString button, bool pressAndHold);
    void setTwitchEnabled(Axis axis, bool enabled);
    bool isTwitchEnabled(Axis axis) const;
    static bool isTwitchGesture(GestureType type) { return uint32_t(type) > 5; }
    static int getTimeoutMsecs() { return 2000; }

    QStringList getProfiles() const;
    size_t getCurrentProfileIndex() const { return m_currentProfile; }
    // Out-of-range indexes change nothing.
    void setCurrentProfile(size_t index);
    // An empty name is refused, and so is one with a character XML does not
    // allow: either would make the whole file unreadable.
    bool addProfile(const QString& name);
    // The last profile and out-of-range indexes are refused.
    bool removeProfile(size_t index);

    static QString getFileName();
    // Replaces the profiles with the file's when the whole file is valid.
    bool loadProfiles();
    bool saveProfiles();

    // The binding of one gesture in a profile (run-time state included).
    const KeyBinding& binding(GestureType type) const;

private:
    struct GesturesProfile
    {
        explicit GesturesProfile(QString name = QStringLiteral("Default Profile"));

        std::unordered_map<GestureType, KeyBinding, Utils::EnumHasher> bindings;
        std::unordered_map<Axis, bool, Utils::EnumHasher> twitchFlags;
        QString name;
    };

    bool loadFrom(const QByteArray& content, std::vector<GesturesProfile>& profiles, unsigned& current) const;
    static Axis AxisOf(GestureType type);
    float angleOf(Axis axis) const;
    int now() const;
    KeyBinding& mutableBinding(GestureType type);
    GesturesProfile& currentProfile() { return m_profiles[m_currentProfile]; }
    const GesturesProfile& currentProfile() const { return m_profiles[m_currentProfile]; }

    void pressAll(const KeyBinding& b);
    void releaseAll(const KeyBinding& b);
    void click(const KeyBinding& b);
    void updateKeyPress(KeyBinding& b, bool pressed);
    void updateKeyPressClick(KeyBinding& b, bool pressed);
    void updatePosition(KeyBinding& b, GestureType type);
    void updateTwitch(KeyBinding& b, GestureType type);

    std::unique_ptr<Platform::KeysSimulator> m_keys;
    TimeOfDay m_clock;
    std::vector<GesturesProfile> m_profiles;
    size_t m_currentProfile = 0;
    float m_pitch = 0;
    float m_yaw = 0;
    float m_roll = 0;
    bool m_gesturesEnabled = false;
    // A file refused at start is kept until the user changes the profiles.
    bool m_keepRejectedFile = false;
    bool m_profilesChanged = false;
};

} // namespace UIModels

template <>
void EnumerMetadataStorageHelper<UIModels::HeadGesturesProcessor::GestureType>::FillData(Data& data);
template <>
void EnumerMetadataStorageHelper<UIModels::HeadGesturesProcessor::Axis>::FillData(Data& data);
