#pragma once

#include "ui_models/UIGesturesModel.h"

#include <QObject>
#include <QQuickView>
#include <QVector>
#include <gtest/gtest.h>

// What the controls read of the application object, settable by the tests:
// the animation switch, the current model's type (and, for the key binding,
// the head mediator's gestures model) and the device choice.
class FakeHeadMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* gesturesModel READ gesturesModel CONSTANT)
public:
    QObject* gesturesModel() { return &m_gestures; }

private:
    UIModels::UIGesturesModel m_gestures;
};

class FakeUIModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int type MEMBER type NOTIFY typeChanged)
    Q_PROPERTY(QObject* headMediator READ headMediator CONSTANT)
public:
    int type = 0;
    QObject* headMediator() { return &m_head; }

signals:
    void typeChanged();

private:
    FakeHeadMediator m_head;
};

class FakeApp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool animationsEnabled MEMBER animationsEnabled CONSTANT)
    Q_PROPERTY(QObject* uiModel READ uiModel CONSTANT)
public:
    bool animationsEnabled = true;
    FakeUIModel model;
    QVector<int> selected;

    QObject* uiModel() { return &model; }
    Q_INVOKABLE void selectDevice(int type) { selected.append(type); }
};

// A window with a scene built from the controls, shown on the test's X
// display; QML warnings fail the test.
class ControlsTest : public ::testing::Test
{
protected:
    ~ControlsTest() override;

    // `body` is one QML object using the controls and items; the imports
    // are added here. Returns the root, or null after a failure.
    QQuickItem* load(const QString& body, bool animations = true);
    QQuickItem* find(const char* objectName) const;
    // The centre of `item` in window coordinates.
    QPoint centreOf(const QQuickItem* item) const;
    // Waits until the scene has been drawn with what it holds now.
    void waitForFrame();

    FakeApp app;
    QQuickView view;
};
