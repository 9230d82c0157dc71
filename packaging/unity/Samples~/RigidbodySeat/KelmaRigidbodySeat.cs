// Moves the seat with a Rigidbody: put it on the player's vehicle.
//
// - The seat is opened on the component's own thread: the port search never holds the main thread.
// - That thread writes at a fixed rate (writeRateHz), whatever the frame rate; FixedUpdate only
//   hands it the latest pose, under a lock.
// - The pose comes from the body's motion: its acceleration (from the change of velocity between
//   physics steps) tilts the seat as a sustained force would, its vertical acceleration heaves
//   it, its yaw rate turns it.
// - The library's host watchdog is armed: when the component is disabled, or the physics steps
//   stop (a paused game, a stalled main thread), the writer stops writing and the library parks
//   the seat; the next pose ends the park with the library's gentle second. Destroyed, the
//   component has its thread close the seat.
//
// Copyright (c) Travenor. MIT License.
using System;
using System.Threading;
using UnityEngine;

namespace Kelma.Samples
{
    [RequireComponent(typeof(Rigidbody))]
    public sealed class KelmaRigidbodySeat : MonoBehaviour
    {
        [Tooltip("Packets written per second by the writer thread.")]
        public int writeRateHz = 100;
        [Tooltip("Time without a physics step (ms) after which the seat is parked (50 to 60000).")]
        public int parkAfterMs = 250;
        [Tooltip("Acceleration (m/s²) that tilts the seat fully forward/back or sideways.")]
        public float fullTiltAcceleration = 9.81f;
        [Tooltip("Vertical acceleration (m/s²) that lifts the seat fully.")]
        public float fullHeaveAcceleration = 9.81f;
        [Tooltip("Yaw rate (rad/s) that turns the seat fully.")]
        public float fullYawRate = 2.0f;

        readonly object gate = new object();
        readonly MotionTelemetry telemetry = new MotionTelemetry();
        Rigidbody body;
        Thread writer;
        volatile bool stopping;
        // Under gate: the latest pose and when FixedUpdate gave it (writer's clock, ms); -1: none.
        float roll, pitch, yaw, heave;
        long poseAt = -1;
        readonly System.Diagnostics.Stopwatch clock = System.Diagnostics.Stopwatch.StartNew();

        /// <summary>The message of the writer thread's last failure (no library, no seat), or
        /// null.</summary>
        public string LastError { get; private set; }

        void Awake()
        {
            body = GetComponent<Rigidbody>();
        }

        void OnEnable()
        {
            telemetry.Reset();
            if (writer == null)
            {
                stopping = false;
                writer = new Thread(WriterLoop) { IsBackground = true, Name = "kelma writer" };
                writer.Start();
            }
        }

        void FixedUpdate()
        {
            var r = body.rotation;
            var v = body.velocity;
            var w = body.angularVelocity;
            var sample = telemetry.Step(Time.fixedDeltaTime, new Vec3(v.x, v.y, v.z), new Rotation(r.x, r.y, r.z, r.w),
                                        new Vec3(w.x, w.y, w.z));
            lock (gate)
            {
                // Forward acceleration pitches the seat back, as the body is pressed into it.
                pitch = Clamp(-(float)sample.acceleration.z / fullTiltAcceleration);
                roll = Clamp((float)sample.acceleration.x / fullTiltAcceleration);
                heave = Clamp((float)sample.acceleration.y / fullHeaveAcceleration);
                yaw = Clamp((float)sample.angularRate.y / fullYawRate);
                poseAt = clock.ElapsedMilliseconds;
            }
        }

        void OnDisable()
        {
            lock (gate)
                poseAt = -1; // no pose: the writer stops writing and the library parks the seat
        }

        void OnDestroy()
        {
            stopping = true; // the writer closes the seat; the main thread does not wait for it
            writer = null;
        }

        static float Clamp(float value)
        {
            return Math.Max(-1f, Math.Min(1f, value));
        }

        void WriterLoop()
        {
            KelmaSeat seat = null;
            try
            {
                seat = KelmaSeat.Open(); // the port search runs here, off the main thread
                seat.HostTimeoutMs = parkAfterMs;
                var packet = KelmaPacket.Create();
                var period = TimeSpan.FromSeconds(1.0 / Math.Max(1, writeRateHz));
                var next = clock.Elapsed + period;
                while (!stopping)
                {
                    bool fresh;
                    lock (gate)
                    {
                        fresh = poseAt >= 0 && clock.ElapsedMilliseconds - poseAt < parkAfterMs;
                        packet.roll = roll;
                        packet.pitch = pitch;
                        packet.yaw = yaw;
                        packet.heave = heave;
                    }
                    if (fresh)
                        seat.Write(packet); // never waits for the device
                    var wait = next - clock.Elapsed;
                    if (wait > TimeSpan.Zero)
                        Thread.Sleep(wait);
                    next += period;
                    if (clock.Elapsed - next > period)
                        next = clock.Elapsed + period; // fell behind (a paused process): no burst
                }
            }
            catch (Exception e)
            {
                LastError = e.Message;
                Debug.LogWarning("kelma: " + e.Message);
            }
            finally
            {
                if (seat != null)
                    seat.Dispose();
            }
        }
    }
}
