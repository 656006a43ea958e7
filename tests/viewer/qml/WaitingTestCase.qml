// The TestCase of every Qt Quick test file here. Its tryCompare and
// tryVerify wait for their event as Qt's do, but with the limits of the
// C++ tests' waits: 20 s unless the call gives its own, times the build's
// wait factor (the runner's context property optavoWaitFactor, from
// OPTAVO_WAIT_FACTOR), measured on the clock rather than by counting
// 50 ms naps. A limit only ends a wait that would hang; a check that
// nothing happens within some time waits with wait() and stays as it is.
// Its waitForRendering asks for the frame it waits for.
import QtQuick
import QtTest

TestCase {
    id: testCase

    readonly property int waitFactor: typeof optavoWaitFactor === "number" && optavoWaitFactor >= 1
                                      ? optavoWaitFactor : 1

    // A limit in ms given for a native build on an idle machine, scaled.
    function waitLimit(ms) {
        return ms * waitFactor
    }

    function tryVerify(expressionFunction, timeout, msg) {
        if (!(expressionFunction instanceof Function))
            qtest_fail("First argument must be a function", 1)
        if (timeout !== undefined && typeof timeout !== "number")
            qtest_fail("timeout argument must be a number", 1)
        if (msg !== undefined && typeof msg !== "string")
            qtest_fail("message argument must be a string", 1)
        const end = Date.now() + waitLimit(timeout ? timeout : 20000)
        if (!expressionFunction())
            wait(0)
        while (Date.now() < end && !expressionFunction())
            wait(50)
        if (!qtest_results.verify(expressionFunction(), msg === undefined ? "function returned false" : msg,
                                  util.callerFile(), util.callerLine()))
            throw new Error("QtQuickTest::fail")
    }

    function tryCompare(obj, prop, ...args) {
        if (typeof prop !== "string" && typeof prop !== "number")
            qtest_fail("A property name as string or index is required for tryCompare", 1)
        if (args.length === 0)
            qtest_fail("A value is required for tryCompare", 1)
        const [value, timeout, msg] = args
        if (timeout !== undefined && typeof timeout !== "number")
            qtest_fail("timeout should be a number", 1)
        const end = Date.now() + waitLimit(timeout ? timeout : 20000)
        if (!qtest_compareInternal(obj[prop], value))
            wait(0)
        while (Date.now() < end && !qtest_compareInternal(obj[prop], value))
            wait(50)
        const actual = obj[prop]
        if (!qtest_results.compare(qtest_compareInternal(actual, value), msg === undefined ? "property " + prop : msg,
                                   qtest_results.stringify(actual), qtest_results.stringify(value),
                                   util.callerFile(), util.callerLine()))
            throw new Error("QtQuickTest::fail")
    }

    // Qt's waitForRendering waits for the window's next frame, and a window
    // with nothing new to draw makes none: the wait ran out its five seconds
    // and went on without a word. The window is asked for a frame first, so
    // the wait ends at the frame that draws the item as it is now; the limit
    // scales as the others do.
    function waitForRendering(item, timeout) {
        if (!qtest_verifyItem(item, "waitForRendering"))
            return
        const win = item instanceof Window ? item : item.Window.window
        if (win)
            win.update()
        return qtest_results.waitForRendering(item, waitLimit(timeout === undefined ? 5000 : timeout))
    }

    // Where a failed check points: the test function that called it.
    TestUtil {
        id: util
    }
}
