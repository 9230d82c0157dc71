// The Unity sample's component against the controller simulator, under Mono with the UnityEngine
// stand-in playing the engine: enabled, it opens the seat on its own thread and moves it with the
// Rigidbody's acceleration; disabled, the library parks the seat; enabled again, the motion
// resumes; with motion cueing on, the body's yaw rate, written as telemetry, turns the pose;
// destroyed, the seat is closed. Every step ends on what the simulator or the library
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
        // The component's own seat handle, once its writer thread has opened it.
        KelmaSeat library = null;
        Component.StandInScene.Add(body);
        Component.StandInScene.Add(seat);
        Send(seat, "Awake");
        Send(seat, "OnEnable"); // returns at once: the writer thread opens the seat

        Expect(StepUntil(seat, body, 0, () => (library = seat.Seat) != null && library.IsReady),
               "enabled, the component opens a seat handle of its own on its own thread");
        Expect(KelmaNative.kelmaGetState() == -1, "the library-wide instance stays closed");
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

        // Unity's axes into the library's: forward acceleration is x, a right turn (positive y
        // in Unity) a negative yaw rate, a right roll (negative z) a positive roll rate.
        var converted = KelmaRigidbodySeat.ToTelemetry(new MotionSample {
            acceleration = new Vec3(1, 2, 3), angularRate = new Vec3(0.1, 0.2, -0.3) });
        Expect(converted.size == 40 && converted.accelX == 3 && converted.accelY == -1 && converted.accelZ == 2 &&
               converted.rateRoll == 0.3f && converted.ratePitch == 0.1f && converted.rateYaw == -0.2f,
               "Unity's body frame becomes the library's telemetry frame");

        // Without cueing the pose has the cueing's signs: accelerating to the left (negative x in
        // Unity) banks the seat to the right, as the tilt does, and a left turn (a negative yaw
        // rate in Unity) yaws it left, as the cue does; forward acceleration pitches it back.
        var left = KelmaRigidbodySeat.PoseOf(new MotionSample {
            acceleration = new Vec3(-2, 0, 3), angularRate = new Vec3(0, -0.5, 0) }, 9.81f, 9.81f, 2.0f);
        var leftTelemetry = KelmaRigidbodySeat.ToTelemetry(new MotionSample {
            acceleration = new Vec3(-2, 0, 3), angularRate = new Vec3(0, -0.5, 0) });
        Expect(left.roll > 0 && leftTelemetry.accelY > 0, "a leftward acceleration banks the seat right on both paths");
        Expect(left.yaw > 0 && leftTelemetry.rateYaw > 0, "a left turn yaws the seat left on both paths");
        Expect(left.pitch < 0 && leftTelemetry.accelX > 0, "a forward acceleration pitches the seat back on both paths");
        body.angularVelocity.y = -0.5f;
        Expect(StepUntil(seat, body, 0, () => library.GetPose().yaw > 0.05f), "without cueing a left turn yaws the pose sent left");
        body.angularVelocity.y = 0;
        Expect(StepUntil(seat, body, 0, () => Math.Abs(library.GetPose().yaw) < 0.001f), "and back");

        // Motion cueing: turning left (a negative yaw rate in Unity) becomes telemetry on the
        // writer thread, and the library's cueing yaws the seat to the left.
        seat.motionCueing = true;
        body.angularVelocity.y = -0.5f;
        int beforeCueing = Commands().Length;
        Expect(StepUntil(seat, body, 0, () => library.GetPose().yaw > 0.05f), "the telemetry's yaw rate turns the pose sent");
        Expect(WaitFor(() => Commands().Skip(beforeCueing).Any(c => c.StartsWith("p") && c != "p80808080;")),
               "the cueing pose reaches the controller");
        seat.motionCueing = false;
        body.angularVelocity.y = 0;
        Expect(StepUntil(seat, body, 0, () => Math.Abs(library.GetPose().yaw) < 0.001f),
               "cueing off, the seat washes out to the packets' pose");

        Send(seat, "OnDestroy");
        Expect(WaitFor(() => seat.Seat == null), "destroyed, the component closes its seat");
        Expect(seat.LastError == null, "the writer thread met no error: " + seat.LastError);
        return failures == 0 ? 0 : 1;
    }
}
