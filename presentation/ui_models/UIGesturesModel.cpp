/*
 * Presents the head-gesture table to QML as a three-row list model over the fixed gestureRows
 * table, and turns captured keys into labels for key binding. getData bounds-checks a row index
 * against data_count before handing out a row. roleNames gives role numbers 0 to 15 the names the
 * pages bind to. reset tells views that the editable roles of every row changed.
 */
#include "ui_models/UIGesturesModel.h"

#include <QKeySequence>
#include <QQmlEngine>

namespace UIModels {

using GestureType = HeadGesturesProcessor::GestureType;
using Axis = HeadGesturesProcessor::Axis;

// Row order is pitch, yaw, roll; each row pairs the axis's two opposite position gestures with its
// twitch.
const UIGesturesModel::GestureRow UIGesturesModel::gestureRows[UIGesturesModel::data_count] = {
    {Axis::Pitch, GestureType::LookDown, GestureType::LookUp, GestureType::NodUpDown},
    {Axis::Yaw, GestureType::TurnLeft, GestureType::TurnRight, GestureType::ShakeLeftRight},
    {Axis::Roll, GestureType::TiltLeft, GestureType::TiltRight, GestureType::NodLeftRight},
};

UIGesturesModel::UIGesturesModel(QObject* parent) : QAbstractListModel(parent)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

UIGesturesModel::~UIGesturesModel() = default;

void UIGesturesModel::RegisterType()
{
    qmlRegisterUncreatableType<UIModels::UIGesturesModel>("Tessaly.Enums", 1, 0, "UIGesturesModel",
                                                          "Error - class UIGesturesModel uncreatable");
}

int UIGesturesModel::rowCount(const QModelIndex&) const
{
    return data_count;
}

QVariant UIGesturesModel::data(const QModelIndex&, int) const
{
    return QVariant();
}

QHash<int, QByteArray> UIGesturesModel::roleNames() const
{
    // Built once on first call; a role's number is its position in the name list, so names[7],
    // "secondThresholdRole", becomes role 7.
    static const QHash<int, QByteArray> roles = [] {
        const char* const names[] = {
            "firstNameRole",  "firstRangeRole",  "firstThresholdRole",  "firstKeyRole",  "firstPressAndHoldRole",
            "secondNameRole", "secondRangeRole", "secondThresholdRole", "secondKeyRole", "secondPressAndHoldRole",
            "twitchNameRole", "twitchRangeRole", "twitchThresholdRole", "twitchKeyRole", "twitchPressAndHoldRole",
            "isTwitchEnabledRole",
        };
        QHash<int, QByteArray> out;
        for (int role = 0; role < int(sizeof(names) / sizeof(names[0])); ++role)
            out.insert(role, names[role]);
        return out;
    }();
    return roles;
}

void UIGesturesModel::reset()
{
    // Thresholds, keys, press-and-hold flags and the twitch switch; names and
    // ranges never change.
    static const QVector<int> roles{2, 3, 4, 7, 8, 9, 12, 13, 14, 15};
    // The numbers are positions in roleNames, e.g. 2 is firstThresholdRole and 15 is
    // isTwitchEnabledRole; the range covers rows 0 to 2.
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0), roles);
}

void UIGesturesModel::setEulerAngles(float, float, float)
{
}

const UIGesturesModel::GestureRow* UIGesturesModel::getData(int row) const
{
    return row >= 0 && row < data_count ? &gestureRows[row] : nullptr;
}

void UIGesturesModel::setBindedButtons(int, DataGesture, QList<int>, QString, bool)
{
}

void UIGesturesModel::setThreshold(int, DataGesture, int)
{
}

void UIGesturesModel::setTwitchEnabled(int, bool)
{
}

void UIGesturesModel::addProfile(QString)
{
}

void UIGesturesModel::removeProfile(int)
{
}

QString UIGesturesModel::textFromKey(Qt::Key key, int scan_code) const
{
    // PortableText gives the key's name, e.g. "F5" for Qt::Key_F5, or a single character for a
    // printable key.
    const QString text = QKeySequence(key).toString(QKeySequence::PortableText);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return text;
    // Any other name longer than one character gives an empty label, so that key cannot be bound.
    if (text.size() != 1)
        return QString();
    const QChar c = text.at(0);
    const bool asciiLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    // ASCII digits and letters, and non-ASCII letters or numbers, keep their own text.
    if (c.isDigit() && c.unicode() < 128)
        return text;
    if (asciiLetter || (c.unicode() >= 128 && c.isLetterOrNumber()))
        return text;
    // Shifted digits show as their digits.
    if (scan_code == 11)
        return QStringLiteral("0");
    // Scan codes 2 to 10 give digits 1 to 9, e.g. scan code 3 gives "2"; code 11 above gives "0".
    if (scan_code >= 2 && scan_code <= 10)
        return QString::number(scan_code - 1);
    return QString();
}

} // namespace UIModels
