# Precompiled headers. Parsing the large third-party headers (GoogleTest,
# nlohmann-json, Qt) took most of the compile time of a typical source file;
# with these lists they are parsed once per target, or once for all test
# programs of a kind (see optavo_test_sources in tests/).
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

# Qt Core, Gui, Qml and Multimedia: the classes most of the viewer's sources
# and tests include.
set(OPTAVO_PCH_QT
  ${OPTAVO_PCH_STD}
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QProcess> <QRegularExpression>
  <QSettings> <QStandardPaths> <QString> <QStringList> <QThread> <QTimer> <QUrl> <QVariant>
  <QGuiApplication> <QImage> <QQmlApplicationEngine> <QVideoFrame> <QVideoSink>)

# optavo_precompile(target HEADERS...) gives a target with several sources
# its own precompiled header.
function(optavo_precompile target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()
