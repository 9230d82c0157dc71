// Moves the seat with a Rigidbody: put it on the player's vehicle.
//
// - The seat is opened on the component's own thread: the port search never holds the main thread.
// - That thread writes at a fixed rate (writeRateHz), whatever the frame rate; FixedUpdate only
//   hands it the latest pose, under a lock.
// - The pose comes from the body's motion: its acceleration (from the change of velocity between
//   physics steps) tilts the seat as a sustained force would, its angular rates turn it.
// - Disabled, the component parks the seat at its neutral pose; destroyed, it closes the seat.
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
        volatile bool parked;
        float roll, pitch, yaw, heave, sway, surge; // under gate

        void Awake()
        {
            body = GetComponent<Rigidbody>();
        }

        void OnEnable()
        {
            telemetry.Reset();
            parked = false;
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
                sway = 0;
                surge = 0;
            }
        }

        void OnDisable()
        {
            parked = true; // the writer sends the neutral pose until enabled again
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
                var packet = KelmaPacket.Create();
                var period = TimeSpan.FromSeconds(1.0 / Math.Max(1, writeRateHz));
                var clock = System.Diagnostics.Stopwatch.StartNew();
                var next = period;
                while (!stopping)
                {
                    if (parked)
                    {
                        packet.roll = packet.pitch = packet.yaw = packet.heave = packet.sway = packet.surge = 0;
                    }
                    else
                    {
                        lock (gate)
                        {
                            packet.roll = roll;
                            packet.pitch = pitch;
                            packet.yaw = yaw;
                            packet.heave = heave;
                            packet.sway = sway;
                            packet.surge = surge;
                        }
                    }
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
