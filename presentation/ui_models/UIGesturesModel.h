#pragma once

#include "ui_models/HeadGesturesProcessor.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>
#include <QVector>

#include <memory>

namespace UIModels {

// The head gestures as QML would edit them: one row per head axis with its
// two position gestures, its twitch and its twitch switch. It owns no
// processor, so it reports gestures as unavailable and edits nothing; the
// pages hide the gesture controls.
class UIGesturesModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool gesturesAvailable READ areGesturesAvailable CONSTANT)
    Q_PROPERTY(bool gesturesEnabled READ areGesturesEnabled WRITE setGesturesEnabled NOTIFY gesturesEnabledChanged)
    Q_PROPERTY(int profileIndex READ getProfileIndex WRITE setProfileIndex NOTIFY profileIndexChanged)
    Q_PROPERTY(QStringList profiles READ getProfiles NOTIFY profilesChanged)

public:
    enum DataGesture
    {
        First = 0,
        Second = 1,
        Twitch = 2,
    };
    Q_ENUM(DataGesture)

    struct GestureRow
    {
        HeadGesturesProcessor::Axis axis;
        HeadGesturesProcessor::GestureType first;
        HeadGesturesProcessor::GestureType second;
        HeadGesturesProcessor::GestureType twitch;
    };
    static constexpr int data_count = 3;
    static const GestureRow gestureRows[data_count];

    explicit UIGesturesModel(QObject* parent = nullptr);
    ~UIGesturesModel() override;

    static void RegisterType();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset();
    void setEulerAngles(float pitch, float yaw, float roll);
    // Null for a row outside the table.
    const GestureRow* getData(int row) const;

    bool areGesturesAvailable() const { return false; }
    bool areGesturesEnabled() const { return false; }
    void setGesturesEnabled(bool) {}
    int getProfileIndex() const { return -1; }
    void setProfileIndex(int) {}
    QStringList getProfiles() const { return {}; }

    Q_INVOKABLE void setBindedButtons(int row, DataGesture type, QList<int> scan_codes, QString button_label,
                                      bool press_and_hold);
    Q_INVOKABLE void setThreshold(int row, DataGesture type, int threshold);
    Q_INVOKABLE void setTwitchEnabled(int row, bool enabled);
    Q_INVOKABLE void addProfile(QString name);
    Q_INVOKABLE void removeProfile(int index);
    // The text shown for a captured key; empty for a key that cannot be bound.
    Q_INVOKABLE QString textFromKey(Qt::Key key, int scan_code) const;

signals:
    void gesturesEnabledChanged();
    void profilesChanged();
    void profileIndexChanged();

private:
    std::unique_ptr<HeadGesturesProcessor> m_processor;
};

} // namespace UIModels
