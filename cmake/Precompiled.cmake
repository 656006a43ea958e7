# Precompiled headers of the test programs (optavo_test_sources in tests/).
# Parsing GoogleTest, nlohmann-json and Qt took much of the compile time of a
# test file; a host target compiles them once for all programs of a kind.
# Libraries keep no precompiled header: loading one large header set into
# each of their sources cost more than it saved.
#
# A precompiled header is only used when the flags that shape it match
# (-fPIE/-fPIC, sanitizers, optimisation, macros its headers test); GCC's
# -Winvalid-pch, which CMake passes, reports a mismatch, and OPTAVO_WERROR
# makes that fail the build instead of silently compiling slower. Headers
# that test per-target macros (QtTest reads QT_TESTCASE_BUILDDIR and the
# QT_*_LIB module macros; spdlog reads its configuration macros) stay out.

set(OPTAVO_PCH_STD
  <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstring> <fstream> <functional> <map>
  <memory> <mutex> <sstream> <string> <thread> <vector>)

# Qt Core, Gui, Qml and Multimedia: the classes most of the viewer's tests
# include.
set(OPTAVO_PCH_QT
  ${OPTAVO_PCH_STD}
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QProcess> <QRegularExpression>
  <QSettings> <QStandardPaths> <QString> <QStringList> <QThread> <QTimer> <QUrl> <QVariant>
  <QGuiApplication> <QImage> <QQmlApplicationEngine> <QVideoFrame> <QVideoSink>)
