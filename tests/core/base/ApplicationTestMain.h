#pragma once

#include "Application.h"

#include <QtTest/QTest>

// Like QTEST_MAIN, but with the program's own application object.
#define QSCRIVO_TEST_MAIN(TestObject) \
	int main(int argc, char *argv[]) \
	{ \
		Application app(argc, argv); \
		app.setAttribute(Qt::AA_Use96Dpi, true); \
		TestObject tc; \
		QTEST_SET_MAIN_SOURCE_PATH \
		return QTest::qExec(&tc, argc, argv); \
	}
