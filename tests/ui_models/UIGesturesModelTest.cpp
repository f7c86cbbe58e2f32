/*
 * Checks two behaviours of the gestures model. The first test shows that it reports three rows but
 * returns invalid data for every index and role, names sixteen roles, ignores property writes and
 * profile additions without signalling, and still exposes per-row data objects. It also shows that
 * reset announces one dataChanged over all three rows. The second test checks the text the model
 * gives for a key and scan code pair.
 */
#include "ui_models/UIGesturesModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using UIModels::UIGesturesModel;

TEST(UIGesturesModel, IsInertButCountsRowsAndNamesRoles)
{
    UIGesturesModel model;
    EXPECT_EQ(model.rowCount(), 3);
    // Rows -1 and 3 and roles -1 and 16 fall outside the model, so the loop covers both in-range
    // and out-of-range indices.
    for (int row = -1; row <= 3; ++row)
        for (int role = -1; role <= 16; ++role)
            EXPECT_FALSE(model.data(model.index(row, 0), role).isValid());

    const QHash<int, QByteArray> roles = model.roleNames();
    EXPECT_EQ(roles.size(), 16);
    EXPECT_EQ(roles.value(0), "firstNameRole");
    EXPECT_EQ(roles.value(9), "secondPressAndHoldRole");
    EXPECT_EQ(roles.value(15), "isTwitchEnabledRole");

    QSignalSpy enabled(&model, &UIGesturesModel::gesturesEnabledChanged);
    QSignalSpy index(&model, &UIGesturesModel::profileIndexChanged);
    QSignalSpy profiles(&model, &UIGesturesModel::profilesChanged);
    EXPECT_FALSE(model.property("gesturesAvailable").toBool());
    // The write is accepted because the property exists, but the next read shows the value did not
    // change.
    EXPECT_TRUE(model.setProperty("gesturesEnabled", true));
    EXPECT_FALSE(model.property("gesturesEnabled").toBool());
    model.setProperty("profileIndex", 2);
    EXPECT_EQ(model.property("profileIndex").toInt(), -1);
    model.addProfile("X");
    EXPECT_TRUE(model.property("profiles").toStringList().isEmpty());
    // None of the ignored writes above may emit a change signal.
    EXPECT_EQ(enabled.count() + index.count() + profiles.count(), 0);

    ASSERT_NE(model.getData(2), nullptr);
    EXPECT_EQ(model.getData(2)->twitch, UIModels::HeadGesturesProcessor::GestureType::NodLeftRight);
    // Row 3 is one past the last row, so no data object is returned.
    EXPECT_EQ(model.getData(3), nullptr);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.reset();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
    // Only these ten roles are announced as changed; roles 0, 1, 5, 6, 10 and 11 are left out.
    EXPECT_EQ(changed[0][2].value<QVector<int>>(), (QVector<int>{2, 3, 4, 7, 8, 9, 12, 13, 14, 15}));
}

TEST(UIGesturesModel, KeyTexts)
{
    struct Case
    {
        Qt::Key key;
        int scanCode;
        // The expected text follows the scan code, not the shifted symbol: Key_Exclam with scan
        // code 2 gives "1". Escape, Minus and F13 give an empty string.
        const char* text;
    } cases[] = {
        {Qt::Key_A, 30, "A"},        {Qt::Key_7, 8, "7"},          {Qt::Key_Exclam, 2, "1"},
        {Qt::Key_ParenRight, 11, "0"}, {Qt::Key_F5, 63, "F5"},       {Qt::Key_F12, 88, "F12"},
        {Qt::Key_Escape, 1, ""},     {Qt::Key_Minus, 12, ""},      {Qt::Key_Adiaeresis, 40, "\xc3\x84"},
        {Qt::Key_F13, 100, ""},
    };
    UIGesturesModel model;
    for (const Case& c : cases)
        EXPECT_EQ(model.textFromKey(c.key, c.scanCode), QString::fromUtf8(c.text)) << c.key;
}
