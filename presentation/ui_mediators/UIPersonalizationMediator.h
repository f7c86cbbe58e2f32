#pragma once

#include "DeviceData.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace DeviceModels {
class DeviceModel;
class DeviceDynamicsModel;
} // namespace DeviceModels

namespace UIMediators {

// The Orvix 3-D sound personalization and EQ profile as the page edits them.
// Head circumference and inter-aural arc are in inches and reach the headset
// only on apply(); room ambience and the profile take effect at once.
class UIPersonalizationMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double headCircumference READ getHeadCircumference WRITE setHeadCircumference NOTIFY headCircumferenceChanged)
    Q_PROPERTY(double interAuralArc READ getInterAuralArc WRITE setInterAuralArc NOTIFY interAuralArcChanged)
    Q_PROPERTY(double roomAmbience READ getRoomAmbience WRITE setRoomAmbience NOTIFY roomAmbienceChanged)
    Q_PROPERTY(QVariantMap headCircumferenceRange READ getHeadCircumferenceRange CONSTANT)
    Q_PROPERTY(QVariantMap interAuralArcRange READ getInterAuralArcRange CONSTANT)
    Q_PROPERTY(QVariantMap roomAmbienceRange READ getRoomAmbienceRange CONSTANT)
    Q_PROPERTY(QStringList eqProfiles READ getEqProfiles CONSTANT)
    Q_PROPERTY(int currentEqProfile READ getCurrentEqProfile WRITE setCurrentEqProfile NOTIFY currentEqProfileChanged)

public:
    explicit UIPersonalizationMediator(DeviceModels::DeviceModel* model, QObject* parent = nullptr);

    double getHeadCircumference() const { return m_headCircumference; }
    double getInterAuralArc() const { return m_interAuralArc; }
    double getRoomAmbience() const { return m_roomAmbience; }
    bool setHeadCircumference(double inches);
    bool setInterAuralArc(double inches);
    bool setRoomAmbience(double value);

    QVariantMap getHeadCircumferenceRange() const;
    QVariantMap getInterAuralArcRange() const;
    QVariantMap getRoomAmbienceRange() const;

    QStringList getEqProfiles() const;
    int getCurrentEqProfile() const { return int(m_currentEqProfile); }
    bool setCurrentEqProfile(int profile);

    Q_INVOKABLE bool restoreDefault();
    Q_INVOKABLE bool apply();

    void onModelReady();

signals:
    void headCircumferenceChanged();
    void interAuralArcChanged();
    void roomAmbienceChanged();
    void currentEqProfileChanged();

public slots:
    void onPersonalizationSettingsChanged();
    void onEqProfileChanged();

private:
    // Stores value and emits signal when it differs from copy.
    void update(double& copy, double value, void (UIPersonalizationMediator::*signal)());
    bool writeSettings(const DeviceData::PersonalizationSettings& settings);

    double m_headCircumference = 0;
    double m_interAuralArc = 0;
    double m_roomAmbience = 0;
    DeviceModels::DeviceModel* m_model;
    DeviceModels::DeviceDynamicsModel* m_dynamics;
    DeviceData::EqProfile m_currentEqProfile;
    // Set while our own write runs, so its synchronous change signal does not
    // overwrite edits that are not applied yet.
    bool m_applying = false;
};

} // namespace UIMediators
