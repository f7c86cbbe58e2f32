/*
 * Presents the head-circumference, inter-aural-arc and room-ambience personalization values and
 * the EQ profile to QML. Head circumference and arc are edited locally and written only by apply,
 * while room ambience is written to the model at once. writeSettings re-reads the model
 * afterwards, so the page shows the values that were kept. Ranges come from default-constructed
 * settings, and profile names come from the enum's translations.
 */
#include "ui_mediators/UIPersonalizationMediator.h"

#include "Enumer.h"
#include "device_models/DeviceDynamicsModel.h"
#include "device_models/DeviceModel.h"

#include <QQmlEngine>

namespace UIMediators {

namespace {

// Gives QML a map with "from" and "to" keys for a slider's bounds.
QVariantMap RangeMap(const DeviceData::PersonalizationSettings::Range& range)
{
    return QVariantMap{{QStringLiteral("from"), range.first}, {QStringLiteral("to"), range.second}};
}

} // namespace

UIPersonalizationMediator::UIPersonalizationMediator(DeviceModels::DeviceModel* model, QObject* parent)
    : QObject(parent), m_model(model), m_dynamics(model->getDynamics()),
      m_currentEqProfile(Enumer<DeviceData::EqProfile>::Default())
{
    // CppOwnership stops the QML engine from deleting the mediator once it is handed to QML.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    connect(m_model, &DeviceModels::DeviceModel::sigPersonalizationSettingsChanged, this,
            &UIPersonalizationMediator::onPersonalizationSettingsChanged);
    connect(m_dynamics, &DeviceModels::DeviceDynamicsModel::sigEqProfileUpdated, this,
            &UIPersonalizationMediator::onEqProfileChanged);
}

// Shared change filter: the copy is written and the given signal emitted only when the value
// differs.
void UIPersonalizationMediator::update(double& copy, double value, void (UIPersonalizationMediator::*signal)())
{
    if (copy == value)
        return;
    copy = value;
    (this->*signal)();
}

void UIPersonalizationMediator::onModelReady()
{
    onPersonalizationSettingsChanged();
}

void UIPersonalizationMediator::onPersonalizationSettingsChanged()
{
    // Ignored while setRoomAmbience is writing, so pending head and arc edits are not replaced by
    // the model's values.
    if (m_applying)
        return;
    const DeviceData::PersonalizationSettings s = m_model->getPersonalizationSettings();
    // Lengths are read in inches, the unit every setter and range here uses.
    update(m_headCircumference, s.getHeadCircumference(UnitsType_Inches),
           &UIPersonalizationMediator::headCircumferenceChanged);
    update(m_interAuralArc, s.getInterAuralArc(UnitsType_Inches), &UIPersonalizationMediator::interAuralArcChanged);
    update(m_roomAmbience, s.getRoomAmbience(), &UIPersonalizationMediator::roomAmbienceChanged);
}

void UIPersonalizationMediator::onEqProfileChanged()
{
    const DeviceData::EqProfile profile = m_dynamics->getEqProfile();
    if (profile == m_currentEqProfile)
        return;
    m_currentEqProfile = profile;
    emit currentEqProfileChanged();
}

bool UIPersonalizationMediator::setHeadCircumference(double inches)
{
    // Local only: the model sees the value at the next apply, and the call always returns true.
    update(m_headCircumference, inches, &UIPersonalizationMediator::headCircumferenceChanged);
    return true;
}

bool UIPersonalizationMediator::setInterAuralArc(double inches)
{
    update(m_interAuralArc, inches, &UIPersonalizationMediator::interAuralArcChanged);
    return true;
}

bool UIPersonalizationMediator::setRoomAmbience(double value)
{
    if (value == m_roomAmbience)
        return true;
    m_roomAmbience = value;
    emit roomAmbienceChanged();
    // Starts from the model's settings, so only the ambience changes and unapplied head and arc
    // edits are not written.
    DeviceData::PersonalizationSettings s = m_model->getPersonalizationSettings();
    s.setRoomAmbience(value);
    m_applying = true;
    const bool ok = m_model->setPersonalizationSettings(s);
    m_applying = false;
    if (!ok) {
        // The model went back to what the headset holds; so does the slider.
        update(m_roomAmbience, m_model->getPersonalizationSettings().getRoomAmbience(),
               &UIPersonalizationMediator::roomAmbienceChanged);
    }
    return ok;
}

QVariantMap UIPersonalizationMediator::getHeadCircumferenceRange() const
{
    // Ranges come from a default settings object, not from the connected device's settings.
    return RangeMap(DeviceData::PersonalizationSettings().getHeadCircumferenceRange(UnitsType_Inches));
}

QVariantMap UIPersonalizationMediator::getInterAuralArcRange() const
{
    return RangeMap(DeviceData::PersonalizationSettings().getInterAuralArcRange(UnitsType_Inches));
}

QVariantMap UIPersonalizationMediator::getRoomAmbienceRange() const
{
    return RangeMap(DeviceData::PersonalizationSettings().getRoomAmbienceRange());
}

QStringList UIPersonalizationMediator::getEqProfiles() const
{
    return Enumer<DeviceData::EqProfile>::Translations();
}

bool UIPersonalizationMediator::setCurrentEqProfile(int profile)
{
    // Only the low 8 bits of the index are kept before the cast; 257, for example, becomes profile
    // 1.
    return m_model->setEqProfile(DeviceData::EqProfile(profile & 0xFF));
}

bool UIPersonalizationMediator::apply()
{
    // All three local values are written together, on top of whatever else the model's settings
    // hold.
    DeviceData::PersonalizationSettings s = m_model->getPersonalizationSettings();
    s.setHeadCircumference(m_headCircumference, UnitsType_Inches);
    s.setInterAuralArc(m_interAuralArc, UnitsType_Inches);
    s.setRoomAmbience(m_roomAmbience);
    return writeSettings(s);
}

bool UIPersonalizationMediator::restoreDefault()
{
    // Writes a default-constructed settings object, replacing all three values on the page as
    // well.
    return writeSettings(DeviceData::PersonalizationSettings());
}

bool UIPersonalizationMediator::writeSettings(const DeviceData::PersonalizationSettings& settings)
{
    const bool ok = m_model->setPersonalizationSettings(settings);
    // Settings equal to the model's raise no change signal, yet a clamped edit
    // must still show the value that was kept.
    onPersonalizationSettingsChanged();
    return ok;
}

} // namespace UIMediators
