// Two of the Unity sample's components, each with a seat of its own (one chosen by serial
// number, one by port), under Mono with the UnityEngine stand-in: both open at once, and each
// moves its own seat, one braking (the seat pitched fully up), one accelerating (fully down).
// Run through tests/hosts/run-with-seats.sh, which then checks that each controller received its
// own seat's position and never the other's.
using System;
using System.Reflection;
using System.Threading;
using Kelma;
using Kelma.Samples;
using UnityEngine;

static class TwoSeatsSampleTest
{
    static void Send(object component, string message)
    {
        component.GetType().GetMethod(message, BindingFlags.Instance | BindingFlags.NonPublic).Invoke(component, null);
    }

    static int Main()
    {
        var bodies = new[] { new Rigidbody(), new Rigidbody() };
        var seats = new[] { new KelmaRigidbodySeat(), new KelmaRigidbodySeat() };
        seats[0].serialNumber = Environment.GetEnvironmentVariable("KELMA_SEAT_SERIAL");
        seats[1].portName = Environment.GetEnvironmentVariable("KELMA_SEAT_PORT");
        // Braking at 30 m/s² pitches the first seat fully up, accelerating the second fully down.
        var accelerations = new[] { -30f, 30f };
        for (int i = 0; i < 2; ++i)
        {
            bodies[i].rotation.w = 1;
            Component.StandInScene.Add(bodies[i]);
            Component.StandInScene.Add(seats[i]);
            Send(seats[i], "Awake");
        }
        // Awake looks the Rigidbody up in the stand-in scene: each component has its own body.
        typeof(KelmaRigidbodySeat).GetField("body", BindingFlags.Instance | BindingFlags.NonPublic).SetValue(seats[1], bodies[1]);
        foreach (var seat in seats)
            Send(seat, "OnEnable");
        var deadline = DateTime.UtcNow.AddSeconds(30);
        bool moved = false;
        while (!moved && DateTime.UtcNow < deadline)
        {
            for (int i = 0; i < 2; ++i)
            {
                bodies[i].velocity.z += accelerations[i] * Time.fixedDeltaTime;
                Send(seats[i], "FixedUpdate");
            }
            moved = true;
            foreach (var seat in seats)
            {
                var driven = seat.Seat;
                moved = moved && driven != null && driven.IsReady && Math.Abs(driven.GetPose().pitch) > 0;
            }
            Thread.Sleep(20);
        }
        // A few more steps at full tilt, so that the positions are on the wire.
        for (int step = 0; step < 25; ++step)
        {
            for (int i = 0; i < 2; ++i)
            {
                bodies[i].velocity.z += accelerations[i] * Time.fixedDeltaTime;
                Send(seats[i], "FixedUpdate");
            }
            Thread.Sleep(20);
        }
        foreach (var seat in seats)
            Send(seat, "OnDestroy");
        var closing = DateTime.UtcNow.AddSeconds(20);
        while ((seats[0].Seat != null || seats[1].Seat != null) && DateTime.UtcNow < closing)
            Thread.Sleep(10);
        bool ok = moved && seats[0].LastError == null && seats[1].LastError == null;
        Console.WriteLine((ok ? "ok   " : "FAIL ") + "two components drive two seats at once: " +
                          (seats[0].LastError ?? "") + (seats[1].LastError ?? ""));
        return ok ? 0 : 1;
    }
}
