// The main of every viewer Qt test program: each test runs in a fresh
// temporary HOME with its own XDG folders, under the application identity the
// viewer sets, with a QGuiApplication (offscreen unless QT_QPA_PLATFORM says
// otherwise). A test file ends with OPTAVO_QT_TEST_MAIN(TestClass).
//
// A program may hold the test classes of several files: the environment
// variable OPTAVO_QT_TEST names the one a run takes, by the base name of its
// file (binding_test for binding_test.cpp), and each ctest entry sets it. A
// program of one class runs it without the variable.
#pragma once

#include <QObject>
#include <QTest>

#include "WaitLimit.h"

namespace optavo_qt_test {

using Factory = QObject* (*)();

// Adds the test class of the file `file` (its __FILE__) to the program's.
bool add(const char* file, Factory factory);

}  // namespace optavo_qt_test

#define OPTAVO_QT_TEST_MAIN(TestClass)                                  \
  [[maybe_unused]] static const bool optavo_qt_test_added_##TestClass = \
      optavo_qt_test::add(__FILE__, [] { return static_cast<QObject*>(new TestClass); });

// The default limit of QTRY_VERIFY and QTRY_COMPARE (5 s in Qt) scales with
// the build's wait factor, from a limit generous on a crowded machine: a
// check waits for its event, and the limit only ends a wait that would hang.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, optavo_test::waitMs(20000))
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) \
  QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, optavo_test::waitMs(20000))
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, optavo_test::waitMs(20000))
