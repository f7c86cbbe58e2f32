// A gestures model as the Orvix page would get it where head gestures are
// available: the rows, roles and calls of the program's model over a real
// gesture processor, with every call the page makes recorded.
#pragma once

#include "ui_models/HeadGesturesProcessor.h"
#include "ui_models/UIGesturesModel.h"

#include <QAbstractListModel>
#include <QStringList>

namespace Testing {

class AvailableGesturesModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool gesturesAvailable READ areGesturesAvailable CONSTANT)
    Q_PROPERTY(bool gesturesEnabled READ areGesturesEnabled WRITE setGesturesEnabled NOTIFY gesturesEnabledChanged)
    Q_PROPERTY(int profileIndex READ getProfileIndex WRITE setProfileIndex NOTIFY profileIndexChanged)
    Q_PROPERTY(QStringList profiles READ getProfiles NOTIFY profilesChanged)

public:
    using GestureType = UIModels::HeadGesturesProcessor::GestureType;

    explicit AvailableGesturesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return m_names.roleNames(); }

    bool areGesturesAvailable() const { return true; }
    bool areGesturesEnabled() const { return m_processor.areGesturesEnabled(); }
    void setGesturesEnabled(bool enabled);
    int getProfileIndex() const { return int(m_processor.getCurrentProfileIndex()); }
    void setProfileIndex(int index);
    QStringList getProfiles() const { return m_processor.getProfiles(); }

    Q_INVOKABLE void setBindedButtons(int row, int type, const QList<int>& scanCodes, const QString& buttonLabel,
                                      bool pressAndHold);
    Q_INVOKABLE void setThreshold(int row, int type, int threshold);
    Q_INVOKABLE void setTwitchEnabled(int row, bool enabled);
    Q_INVOKABLE QString textFromKey(Qt::Key key, int scanCode) const { return m_names.textFromKey(key, scanCode); }

    // The gesture of a row's first (0), second (1) or twitch (2) column.
    static GestureType gestureOf(int row, int type);
    const UIModels::HeadGesturesProcessor& processor() const { return m_processor; }
    // Each call as "name(argument,...)", lists as "[a b]".
    QStringList calls;

signals:
    void gesturesEnabledChanged();
    void profilesChanged();
    void profileIndexChanged();

private:
    void changed(int row);

    UIModels::UIGesturesModel m_names;
    UIModels::HeadGesturesProcessor m_processor;
};

} // namespace Testing
