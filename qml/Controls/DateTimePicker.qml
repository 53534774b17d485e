// The calendar of the native date-time picker: one month at a time between
// minimumDate and maximumDate; a day clicked inside that range becomes
// selectedDate. The picker drives the three dates and reads selectedDate.
import QtQuick 2.15
import Qt.labs.calendar 1.0

Item {
    id: root
    anchors.fill: parent
    implicitWidth: 280
    implicitHeight: 260

    property date minimumDate
    property date maximumDate
    property date selectedDate
    // The locale of the language shown, which the picker sets: Qt's default
    // locale keeps the language of the program's start.
    property string localeName
    readonly property var shownLocale: localeName ? Qt.locale(localeName) : Qt.locale()

    // The month shown; it follows selectedDate through showSelectedDateTime().
    property int shownMonth: new Date().getMonth()
    property int shownYear: new Date().getFullYear()

    function dayOf(value) {
        return new Date(value.getFullYear(), value.getMonth(), value.getDate())
    }
    function isValidDate(value) {
        return value instanceof Date && !isNaN(value.getTime())
    }
    function inRange(day) {
        if (isValidDate(minimumDate) && day < dayOf(minimumDate))
            return false
        if (isValidDate(maximumDate) && day > dayOf(maximumDate))
            return false
        return true
    }
    function monthIndex(year, month) { return year * 12 + month }
    function canShow(year, month) {
        var index = monthIndex(year, month)
        if (isValidDate(minimumDate) && index < monthIndex(minimumDate.getFullYear(), minimumDate.getMonth()))
            return false
        if (isValidDate(maximumDate) && index > monthIndex(maximumDate.getFullYear(), maximumDate.getMonth()))
            return false
        return true
    }
    function step(months) {
        var index = monthIndex(shownYear, shownMonth) + months
        var year = Math.floor(index / 12)
        var month = index - year * 12
        if (!canShow(year, month))
            return
        shownYear = year
        shownMonth = month
    }
    function showSelectedDateTime() {
        if (!isValidDate(selectedDate))
            return
        shownYear = selectedDate.getFullYear()
        shownMonth = selectedDate.getMonth()
    }
    onSelectedDateChanged: showSelectedDateTime()

    Column {
        anchors.fill: parent
        spacing: 4

        Row {
            width: parent.width
            height: 28
            Text {
                objectName: "previousMonth"
                textFormat: Text.PlainText
                width: 28; height: parent.height
                text: "<"
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                color: root.canShow(root.shownYear, root.shownMonth - 1) ? "black" : "lightgray"
                MouseArea { anchors.fill: parent; onClicked: root.step(-1) }
            }
            Text {
                objectName: "monthTitle"
                textFormat: Text.PlainText
                width: parent.width - 56; height: parent.height
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                text: root.shownLocale.standaloneMonthName(root.shownMonth) + " " + root.shownYear
            }
            Text {
                objectName: "nextMonth"
                textFormat: Text.PlainText
                width: 28; height: parent.height
                text: ">"
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                color: root.canShow(root.shownYear, root.shownMonth + 1) ? "black" : "lightgray"
                MouseArea { anchors.fill: parent; onClicked: root.step(1) }
            }
        }

        DayOfWeekRow {
            width: parent.width
            locale: grid.locale
        }

        MonthGrid {
            id: grid
            objectName: "monthGrid"
            width: parent.width
            height: parent.height - 64
            month: root.shownMonth
            year: root.shownYear
            locale: root.shownLocale

            delegate: Rectangle {
                readonly property bool selectable: model.month === grid.month && root.inRange(root.dayOf(model.date))
                readonly property bool selected: root.isValidDate(root.selectedDate)
                                                 && root.dayOf(model.date).getTime() === root.dayOf(root.selectedDate).getTime()
                color: selected ? "#2a7ae2" : "transparent"
                radius: 3
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: model.day
                    color: parent.selected ? "white" : (parent.selectable ? "black" : "lightgray")
                }
            }

            onClicked: {
                var day = root.dayOf(date)
                if (date.getMonth() === grid.month && root.inRange(day))
                    root.selectedDate = day
            }
        }
    }
}
