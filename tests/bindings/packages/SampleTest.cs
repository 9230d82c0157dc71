// The Unity sample's component against the controller simulator, under Mono with the UnityEngine
// stand-in playing the engine: enabled, it opens the seat on its own thread and moves it with the
// Rigidbody's acceleration; disabled, the library parks the seat; enabled again, the motion
// resumes; destroyed, the seat is closed. Every step ends on what the simulator or the library
// reports. Run through tests/hosts/run-with-simulator.sh (KELMA_SIM_LOG).
using System;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Threading;
using Kelma;
using Kelma.Samples;
using UnityEngine;

static class SampleTest
{
    static int failures;

    static void Expect(bool condition, string what)
    {
        Console.WriteLine((condition ? "ok   " : "FAIL ") + what);
        if (!condition)
            ++failures;
    }

    static void Send(object component, string message)
    {
        component.GetType().GetMethod(message, BindingFlags.Instance | BindingFlags.NonPublic).Invoke(component, null);
    }

    static string[] Commands()
    {
        using (var stream = new FileStream(Environment.GetEnvironmentVariable("KELMA_SIM_LOG"), FileMode.Open,
                                           FileAccess.Read, FileShare.ReadWrite))
        using (var reader = new StreamReader(stream))
            return reader.ReadToEnd().Split('\n');
    }

    // Runs physics steps of 20 ms (the body's velocity grows by acceleration each step) until
    // done() holds or 20 s have passed.
    static bool StepUntil(KelmaRigidbodySeat seat, Rigidbody body, float acceleration, Func<bool> done)
    {
        var deadline = DateTime.UtcNow.AddSeconds(20);
        while (DateTime.UtcNow < deadline)
        {
            body.velocity.z += acceleration * Time.fixedDeltaTime;
            Send(seat, "FixedUpdate");
            if (done())
                return true;
            Thread.Sleep(20);
        }
        return false;
    }

    static bool WaitFor(Func<bool> done)
    {
        var deadline = DateTime.UtcNow.AddSeconds(20);
        while (!done())
        {
            if (DateTime.UtcNow >= deadline)
                return false;
            Thread.Sleep(10);
        }
        return true;
    }

    static int Main()
    {
        var body = new Rigidbody();
        body.rotation.w = 1;
        var seat = new KelmaRigidbodySeat();
        // A closed library-wide seat: its members read the instance that the component opens.
        var library = new KelmaSeat();
        Component.StandInScene.Add(body);
        Component.StandInScene.Add(seat);
        Send(seat, "Awake");
        Send(seat, "OnEnable"); // returns at once: the writer thread opens the seat

        Expect(StepUntil(seat, body, 0, () => library.IsReady), "enabled, the component opens the seat on its own thread");
        int before = Commands().Length;
        // 4.9 m/s² forward: half of full tilt, so the seat pitches back.
        Expect(StepUntil(seat, body, 4.9f, () => Commands().Skip(before).Any(
                                               c => c.StartsWith("p") && c != "p80808080;" && c != "pFF000080;")),
               "the Rigidbody's forward acceleration moves the seat");

        Send(seat, "OnDisable");
        Expect(WaitFor(() => library.IsParked), "disabled, the library parks the seat");
        Expect(WaitFor(() => Commands().Contains("pFF000080;")), "the park sends the origin");

        Send(seat, "OnEnable");
        Expect(StepUntil(seat, body, 4.9f, () => !library.IsParked), "enabled again, the motion resumes");
        Expect(KelmaSeat.BackLog.Contains("Motion has resumed."), "the library logs the resumption");

        Send(seat, "OnDestroy");
        Expect(WaitFor(() => library.State == KelmaState.NotOpen), "destroyed, the component closes the seat");
        Expect(seat.LastError == null, "the writer thread met no error: " + seat.LastError);
        return failures == 0 ? 0 : 1;
    }
}
