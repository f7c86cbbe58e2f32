// The program's gestures model as the Orvix page would get it where head
// gestures are available: its rows over a real gesture processor, with every
// edit the page makes recorded.
#pragma once

#include "ui_models/HeadGesturesProcessor.h"
#include "ui_models/UIGesturesModel.h"

#include <QStringList>

namespace Testing {

class AvailableGesturesModel : public UIModels::UIGesturesModel
{
    Q_OBJECT
    Q_PROPERTY(bool gesturesAvailable READ areGesturesAvailable CONSTANT)

public:
    using GestureType = UIModels::HeadGesturesProcessor::GestureType;

    bool areGesturesAvailable() const { return true; }
    QVariant data(const QModelIndex& index, int role) const override;

    Q_INVOKABLE void setBindedButtons(int row, int type, const QList<int>& scanCodes, const QString& buttonLabel,
                                      bool pressAndHold);
    Q_INVOKABLE void setThreshold(int row, int type, int threshold);
    Q_INVOKABLE void setTwitchEnabled(int row, bool enabled);

    const UIModels::HeadGesturesProcessor& processor() const { return m_processor; }
    // Each edit as "name(argument,...)", lists as "[a b]".
    QStringList calls;

private:
    // The gesture of a row's first (0), second (1) or twitch (2) column.
    static GestureType gestureOf(int row, int type);
    void changed(int row);

    UIModels::HeadGesturesProcessor m_processor;
};

} // namespace Testing
