// Every control and item in one window: they load without a QML warning,
// and the screenshot shows how they look.
#include "AppTesting.h"
#include "ControlsFixture.h"

#include <QQuickItem>

namespace {

// QML for one 1240 by 900 window. A Row at (20, 20) holds four Columns 30 pixels apart, and most
// controls appear in several states side by side (plain, checked, disabled), so one capture shows
// each look. The tab bar starts on index 1. The badge inside its second tab sits at x =
// parent.width - width - 2, so with a 120-pixel tab and a 12-pixel badge it lands at x 106, 2
// pixels in from the right edge. The device selector carries objectName "selector" so the test can
// reach it by name.
const char kGallery[] = R"(
Rectangle {
    width: 1240; height: 900
    color: Theme.backgroundColorEmpty
    Row {
        x: 20; y: 20
        spacing: 30
        Column {
            spacing: 12
            TslTextDialogTitle { text: "DIALOG TITLE" }
            TslText { text: "TSL TEXT" }
            TslText { text: "DISABLED TEXT"; enabled: false }
            TslStatusText { text: "NOT\nCONNECTED" }
            Row {
                spacing: 8
                TslVectorImage { source: "qrc:/images/status/battery.svg"; width: 25; height: 25 }
                TslHighResImage { source: "qrc:/images/hc.png"; width: 40; height: 40 }
                TslIconButton { source: "qrc:/buttons/close.svg"; width: 26; height: 26 }
                TslIconButton { source: "qrc:/buttons/minimize.svg"; width: 26; height: 26; enabled: false }
            }
            Row {
                spacing: 8
                TslButton { text: "APPLY" }
                TslButton { text: "CHECKED"; checkable: true; checked: true }
                TslButton { text: "OFF"; enabled: false }
            }
            Row {
                spacing: 8
                TslButtonDialog { text: "OK" }
                TslButtonDialog { text: "CANCEL"; enabled: false }
            }
            Row {
                TslTextButton { text: "PROFILE" }
                TslTextButton { text: "CHECKED"; checkable: true; checked: true }
                TslTextButton { text: "DISABLED"; enabled: false }
            }
            TslLinkButton { text: "New version available"; url: "" }
            Item {
                width: 420; height: 44
                TslTabBar {
                    currentIndex: 1
                    TslTabButton { text: "HRTF"; width: implicitWidth }
                    TslTabButton { text: "SOUND PROFILES"; width: implicitWidth
                        ItemBadge { x: parent.width - width - 2; y: 2 } }
                    TslTabButton { text: "FIRMWARE"; width: implicitWidth; enabled: false }
                }
            }
            TslTextInput { placeholderText: "ENTER YOUR PROFILE NAME" }
            TslTextInput { text: "Typed text"; enabled: false }
            Row {
                TslCheckBox { text: "LINK MODE"; checked: true }
                TslCheckBox { text: "OFF" }
                TslCheckBox { text: "DISABLED"; enabled: false }
            }
            Row {
                TslRadioButton { text: "1.2.3"; checked: true }
                TslRadioButton { text: "1.2.2" }
                TslRadioButton { text: "1.2.1"; enabled: false }
            }
            Row {
                TslSwitch { checked: true }
                TslSwitch { }
                TslSwitch { enabled: false }
            }
            TslProgressBar { value: 0.4; width: 300 }
            TslScrollView {
                width: 300; height: 80
                T.ScrollBar.horizontal.policy: T.ScrollBar.AlwaysOff
                TslText { width: 270; wrapMode: Text.Wrap
                    text: "A long text in a scroll view that needs more lines than the view can show at once, so that the vertical scroll bar appears at the right." }
            }
        }
        Column {
            spacing: 12
            TslSlider { value: 0.3 }
            TslSlider { value: 0.7; enabled: false }
            Row {
                spacing: 8
                TslSpinBox { value: 5; from: -10; to: 10 }
                TslSpinBox { value: -5; from: -10; to: 10 }
                TslSpinBox { value: 0; from: -10; to: 10; enabled: false }
            }
            TslComboBox { width: 220; model: ["Default", "Racing", "Flight"] }
            TslComboBox { width: 220; model: ["Disabled"]; enabled: false }
            Row {
                spacing: 8
                TslBusyIndicator { running: true }
                TslBusyIndicator { running: false }
                TslScrollBar { height: 80; size: 0.3; position: 0.2; policy: T.ScrollBar.AlwaysOn; orientation: Qt.Vertical }
            }
            TslSelectDeviceLoader { objectName: "selector"; width: itemWidth; height: 10 }
            LmrText { text: "Lumora text" }
            Row {
                spacing: 6
                LmrTextButton { text: "Preset 1" }
                LmrTextButton { text: "Preset 2"; checkable: true; checked: true }
                LmrTextButton { text: "Update"; enabled: false }
            }
            LmrSlider { value: 0.5 }
            LmrSlider { value: 0.5; enabled: false }
            Row {
                spacing: 8
                LmrDial { text: "mix"; value: 0.25 }
                LmrDial { text: "off"; enabled: false; value: 0.75 }
            }
            Row {
                spacing: 8
                LmrSwitch { checked: true }
                LmrSwitch { }
            }
        }
        Column {
            spacing: 12
            ItemTslSwitch { width: 240; text: "Sidetone"; checked: true }
            ItemHorizontalSlider { width: 260; name: "Sidetone Level"; textValue: "50%"; from: 0; to: 10; value: 5 }
            ItemZphFwStatus { width: 300; fwTitle: "Headset FW:"; fwText: "1.2.3"; isUpToDate: true }
            ItemZphFwStatus { width: 300; fwTitle: "Headset FW:"; placeholderText: "Connect through USB" }
            ItemPersonalizationSlider { width: 260; text: "HEAD CIRCUMFERENCE"; imgSource: "qrc:/images/hc.png"
                suffix: " IN"; from: 20; to: 26; value: 22.46 }
            Row {
                spacing: 4
                height: 240
                ItemLmrEqBandSlider { width: 50; height: parent.height; frequency: 125; value: 3 }
                ItemLmrEqBandSlider { width: 50; height: parent.height; frequency: 1000; value: -6 }
                ItemLmrEqBandSlider { width: 50; height: parent.height; frequency: 16000; value: 12 }
            }
            ItemLmrGameVoiceMix { width: 220; height: 220; from: 0; to: 100; stepSize: 1; value: 30
                name: "xbox mix"; fromName: "Game"; toName: "Voice" }
        }
        Column {
            spacing: 12
            ItemRotationValue { text: "PITCH"; value: 12.3456 }
            Row {
                spacing: 20
                ItemStatus { width: 84; imageSource: "qrc:/images/status/power.svg"; imageWidth: 25; imageHeight: 25; text: "ON" }
                ItemStatusButton { width: 84; imageSource: "qrc:/images/status/buttons/3d.svg"; imageWidth: 66; imageHeight: 21; text: "AUTO" }
            }
            ItemBadge { size: 12 }
            ItemKeyBinding { text: "UP"; button: "Ctrl+A"; from: 0; to: 90; value: 20 }
            ItemKeyBinding { text: "TWITCH"; button: "Num 5"; from: -90; to: 90; value: -20; selectSign: true; highlighted: true }
            ItemSelectDevice { }
        }
    }
}
)";

// Builds the gallery, opens the device selector so its open state is drawn too, and saves a
// screenshot. The test passes when loading succeeds and the capture reports a non-empty result.
TEST_F(ControlsTest, GalleryShowsEveryControl)
{
    // Set before the QML is loaded, so every binding in the gallery that reads the model's type
    // sees this value from its first evaluation, instead of switching after the window is built.
    app.model.type = 2;
    // fromLatin1 maps each byte to one character, and the gallery source is plain ASCII, so the
    // text reaches the QML engine unchanged. load hands back the root item, which is checked
    // against null next.
    QQuickItem* root = load(QString::fromLatin1(kGallery));
    // ASSERT rather than EXPECT: on a failed load the test stops here, so the lookup and the
    // method call below never run against a window that was not built.
    ASSERT_NE(root, nullptr);
    // The call is resolved by name through Qt's meta-object system at run time, so it reaches the
    // open method that the object named "selector" exposes. The screenshot is then what shows the
    // selector opened.
    QMetaObject::invokeMethod(find("selector"), "open");
    // Waiting comes between opening and capturing, so the capture is taken only after the window
    // has had a frame in which to draw the opened selector.
    waitForFrame();
    // An empty result from SaveScreenshot fails the test. The check says nothing about what the
    // image shows; that is left to whoever looks at the saved capture.
    EXPECT_FALSE(Testing::SaveScreenshot().isEmpty());
}

} // namespace
