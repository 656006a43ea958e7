// The main of every viewer Qt test program: each test runs in a fresh
// temporary HOME with its own XDG folders, under the application identity the
// viewer sets, with a QGuiApplication (offscreen unless QT_QPA_PLATFORM says
// otherwise). A test file ends with OPTAVO_QT_TEST_MAIN(TestClass).
#pragma once

#include <QObject>

QObject* optavoCreateTest();

#define OPTAVO_QT_TEST_MAIN(TestClass) \
  QObject* optavoCreateTest() { return new TestClass; }
