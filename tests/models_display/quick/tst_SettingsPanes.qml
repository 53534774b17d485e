import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/keldarine_qml"

// The account and proxy panes scroll a column whose wrapped text changes
// height with the width: resized again and again, with the log-out's
// longer question shown and hidden, each pane's scrolled height follows its
// column, and no binding loop is reported (the test's log counts them).
TestCase {
    id: testCase
    name: "SettingsPanes"
    when: windowShown
    visible: true
    width: 520
    height: 300

    AccountPane {
        id: account
        width: testCase.width / 2
        height: testCase.height
    }
    ProxyPane {
        id: proxy
        x: testCase.width / 2
        width: testCase.width / 2
        height: testCase.height
    }

    function test_resizedPanesFollowTheirColumnsWithoutABindingLoop() {
        var confirm = findChild(account, "logOutOfProgramButton")
        verify(confirm !== null)
        for (var i = 0; i < 60; ++i) {
            testCase.width = 180 + (i * 37) % 420
            if (i % 7 === 0)
                confirm.clicked()
            if (i % 7 === 3)
                findChild(account, "logOutOfProgramNo").clicked()
            wait(0)
        }
        waitForRendering(testCase)
        verify(account.contentHeight > account.height / 4)
        compare(account.contentHeight, account.contentItem.childrenRect.height)
        verify(proxy.contentHeight > 0)
        compare(proxy.contentHeight, proxy.contentItem.childrenRect.height)
    }
}
