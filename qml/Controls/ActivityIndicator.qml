import QtQuick 2.15

// The busy spinner of a native activity indicator, which writes running,
// color and style.
Item {
    id: indicator

    property bool running: false
    property color color: "transparent"
    property int style: 0

    readonly property bool softwareRendering: typeof _screenManager !== "undefined" && _screenManager !== null
                                              && _screenManager.softwareRenderingEnabled === true
    readonly property real themePixel: typeof theme !== "undefined" && theme !== null
                                       && typeof theme.pixel === "number" ? theme.pixel : 1

    visible: running
    width: (style === 1 ? 48 : 32) * themePixel
    height: width
    anchors.centerIn: parent

    Image {
        id: picture
        objectName: "spinnerImage"
        anchors.fill: parent
        source: "qrc:/assets/assets/spinner.svg"
        sourceSize.width: width
        sourceSize.height: height
        smooth: true
        // Drawn through the tint only.
        visible: false
    }

    // Tints the white picture with the colour.
    ShaderEffect {
        id: tint
        readonly property bool supported: GraphicsInfo.api !== GraphicsInfo.Software
                                          && GraphicsInfo.api !== GraphicsInfo.Unknown
        anchors.fill: parent
        visible: supported
        property variant source: picture
        property color tintColor: indicator.color
        fragmentShader: "
            varying highp vec2 qt_TexCoord0;
            uniform sampler2D source;
            uniform lowp vec4 tintColor;
            uniform lowp float qt_Opacity;
            void main() {
                lowp vec4 p = texture2D(source, qt_TexCoord0);
                gl_FragColor = vec4(tintColor.rgb * p.a, p.a) * tintColor.a * qt_Opacity;
            }"
    }

    // The software renderer has no shaders: the same ring and arc, drawn in
    // the colour.
    Canvas {
        id: softwareSpinner
        anchors.fill: parent
        visible: !tint.supported
        property color tintColor: indicator.color
        onTintColorChanged: requestPaint()
        onWidthChanged: requestPaint()
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = width / 2 - width * 7 / 64
            ctx.lineWidth = width * 7 / 64
            ctx.lineCap = "round"
            ctx.strokeStyle = Qt.rgba(tintColor.r, tintColor.g, tintColor.b, tintColor.a * 0.25)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = tintColor
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, 0)
            ctx.stroke()
        }
    }

    // One turn per 1200 ms; the software renderer turns in quarter steps
    // over 2200 ms to spare the processor.
    property real angle: 0
    rotation: indicator.softwareRendering ? Math.floor(angle / 90) * 90 : angle
    NumberAnimation on angle {
        from: 0
        to: 360
        duration: indicator.softwareRendering ? 2200 : 1200
        loops: Animation.Infinite
        running: indicator.running && indicator.visible
    }
}
