/*
 * Serves the rows of UIGesturesModel from a HeadGesturesProcessor of its own and records each edit
 * the page makes in `calls`. `data` splits a role into a column and a field, maps the column to a
 * gesture with `gestureOf` and reads that gesture from the processor. Each setter first records
 * its call as text, then writes the processor, then signals the row as changed so bound views read
 * it again.
 */
#include "AvailableGesturesModel.h"

#include "Enumer.h"

namespace Testing {

namespace {

using UIModels::UIGesturesModel;

// The values joined by spaces inside brackets: {42, 2} gives "[42 2]", and an empty list gives
// "[]".
QString ListText(const QList<int>& values)
{
    QStringList parts;
    for (int value : values)
        parts << QString::number(value);
    return QLatin1Char('[') + parts.join(QLatin1Char(' ')) + QLatin1Char(']');
}

// Written out as words so recorded calls match strings such as "setTwitchEnabled(0,true)".
QString FlagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AvailableGesturesModel::GestureType AvailableGesturesModel::gestureOf(int row, int type)
{
    // The row is not checked here, so it must be a valid index into gestureRows.
    const UIGesturesModel::GestureRow& r = UIGesturesModel::gestureRows[row];
    // Any type other than First or Second, out-of-range values included, picks the twitch gesture.
    return type == UIGesturesModel::First ? r.first : type == UIGesturesModel::Second ? r.second : r.twitch;
}

// Roles 0 to 14 are five per gesture (name, range, threshold, key,
// press-and-hold) for the first, second and twitch gesture; 15 the row's
// twitch switch.
QVariant AvailableGesturesModel::data(const QModelIndex& index, int role) const
{
    // A row the model does not hold, or a role outside 0 to 15, gives an invalid QVariant.
    const UIGesturesModel::GestureRow* row = getData(index.row());
    if (!row || role < 0 || role > 15)
        return QVariant();
    if (role == 15)
        return m_processor.isTwitchEnabled(row->axis);
    // The role divided by five picks the column and the remainder picks the field: role 7 is the
    // second gesture's threshold (7 / 5 = 1, 7 % 5 = 2).
    const GestureType type = gestureOf(index.row(), role / 5);
    switch (role % 5) {
    case 0: {
        QString caption;
        Enumer<GestureType>::Translation(caption, type);
        return caption;
    }
    case 1: {
        const auto range = m_processor.getThresholdRange(type);
        // The range goes to QML as a map with "from" and "to" keys.
        return QVariantMap{{QStringLiteral("from"), range.first}, {QStringLiteral("to"), range.second}};
    }
    case 2:
        return m_processor.getThreshold(type);
    case 3:
        return m_processor.getButton(type);
    default:
        return m_processor.isPressAndHold(type);
    }
}

void AvailableGesturesModel::setBindedButtons(int row, int type, const QList<int>& scanCodes,
                                              const QString& buttonLabel, bool pressAndHold)
{
    // Recorded before the processor changes, in the form "setThreshold(2,0,12)".
    calls << QStringLiteral("setBindedButtons(%1,%2,%3,%4,%5)")
                 .arg(row)
                 .arg(type)
                 .arg(ListText(scanCodes), buttonLabel, FlagText(pressAndHold));
    m_processor.setBindedButtons(gestureOf(row, type), scanCodes, buttonLabel, pressAndHold);
    changed(row);
}

void AvailableGesturesModel::setThreshold(int row, int type, int threshold)
{
    calls << QStringLiteral("setThreshold(%1,%2,%3)").arg(row).arg(type).arg(threshold);
    m_processor.setThreshold(gestureOf(row, type), threshold);
    changed(row);
}

void AvailableGesturesModel::setTwitchEnabled(int row, bool enabled)
{
    calls << QStringLiteral("setTwitchEnabled(%1,%2)").arg(row).arg(FlagText(enabled));
    // Twitch mode belongs to the row's axis, not to one gesture, so the processor is keyed by the
    // axis.
    m_processor.setTwitchEnabled(UIGesturesModel::gestureRows[row].axis, enabled);
    changed(row);
}

void AvailableGesturesModel::changed(int row)
{
    // One row, all roles: the view reads every field of the row again.
    emit dataChanged(index(row), index(row));
}

} // namespace Testing
