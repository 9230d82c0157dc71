// Moves the seat with a Rigidbody: put it on the player's vehicle.
//
// - The seat is opened on the component's own thread: the port search never holds the main thread.
// - Each component drives a seat handle of its own: the seat with serialNumber, or on portName, or
//   (both empty) the one the library finds first. Two components with two serial numbers drive
//   two seats.
// - That thread writes at a fixed rate (writeRateHz), whatever the frame rate; FixedUpdate only
//   hands it the latest pose, under a lock.
// - The pose comes from the body's motion: its acceleration (from the change of velocity between
//   physics steps) tilts the seat as a sustained force would, its vertical acceleration heaves
//   it, its yaw rate turns it. With motionCueing on, the writer hands the library the body's
//   accelerations and rates instead (WriteTelemetry), and the library's washout filters make the
//   pose (docs/cueing.md).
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
        [Tooltip("The library's motion cueing makes the pose from the body's accelerations and rates.")]
        public bool motionCueing;
        [Tooltip("Only the seat whose controller has this serial number (e.g. KELMA-SN-000101); empty: any.")]
        public string serialNumber = "";
        [Tooltip("Only the seat on this port (COM5, ttyUSB0), when no serial number is given; empty: any.")]
        public string portName = "";

        readonly object gate = new object();
        readonly MotionTelemetry telemetry = new MotionTelemetry();
        Rigidbody body;
        Thread writer;
        volatile bool stopping;
        // Under gate: the latest pose and when FixedUpdate gave it (writer's clock, ms); -1: none.
        float roll, pitch, yaw, heave;
        MotionSample sample;
        long poseAt = -1;
        readonly System.Diagnostics.Stopwatch clock = System.Diagnostics.Stopwatch.StartNew();

        /// <summary>The message of the writer thread's last failure (no library, no seat), or
        /// null.</summary>
        public string LastError { get; private set; }

        volatile KelmaSeat current;
        /// <summary>The seat this component drives while its writer thread has it open (null
        /// before and after): read its IsReady, IsParked, State and GetPose from any thread.</summary>
        public KelmaSeat Seat { get { return current; } }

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
            var step = telemetry.Step(Time.fixedDeltaTime, new Vec3(v.x, v.y, v.z), new Rotation(r.x, r.y, r.z, r.w),
                                        new Vec3(w.x, w.y, w.z));
            var pose = PoseOf(step, fullTiltAcceleration, fullHeaveAcceleration, fullYawRate);
            lock (gate)
            {
                pitch = pose.pitch;
                roll = pose.roll;
                heave = pose.heave;
                yaw = pose.yaw;
                sample = step;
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

        /// <summary>The library's telemetry of a body-frame sample in Unity's axes (x right, y up,
        /// z forward, rotations left-handed): x forward, y left, z up, rates right-handed.</summary>
        public static KelmaTelemetry ToTelemetry(MotionSample motion)
        {
            var t = KelmaTelemetry.Create();
            t.accelX = (float)motion.acceleration.z;
            t.accelY = (float)-motion.acceleration.x;
            t.accelZ = (float)motion.acceleration.y;
            // An axial vector changes sign with the handedness: roll about forward, pitch about
            // left (nose down is positive in both), yaw about up.
            t.rateRoll = (float)-motion.angularRate.z;
            t.ratePitch = (float)motion.angularRate.x;
            t.rateYaw = (float)-motion.angularRate.y;
            return t;
        }

        /// <summary>The pose inputs of the path without the library's cueing (-1 to 1).</summary>
        public struct DirectPose
        {
            public float roll, pitch, yaw, heave;
        }

        /// <summary>The pose without the library's cueing, from a body-frame sample in Unity's
        /// axes, with the signs the cueing gives (docs/cueing.md): forward acceleration pitches
        /// the seat back (nose up, negative), as the body is pressed into it; acceleration to the
        /// left banks it to the right (positive roll), as a left-hand corner does; a left turn
        /// yaws it left (positive).</summary>
        public static DirectPose PoseOf(MotionSample motion, float fullTiltAcceleration,
                                        float fullHeaveAcceleration, float fullYawRate)
        {
            var t = ToTelemetry(motion);
            return new DirectPose {
                pitch = Clamp(-t.accelX / fullTiltAcceleration),
                roll = Clamp(t.accelY / fullTiltAcceleration),
                heave = Clamp(t.accelZ / fullHeaveAcceleration),
                yaw = Clamp(t.rateYaw / fullYawRate)
            };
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
                // A handle of this component's own, so that another component's seat is not this
                // one; the port search runs here, off the main thread.
                seat = new KelmaSeat(string.IsNullOrEmpty(serialNumber) ? null : serialNumber,
                                     string.IsNullOrEmpty(serialNumber) && !string.IsNullOrEmpty(portName) ? portName : null);
                seat.OpenSeat();
                seat.HostTimeoutMs = parkAfterMs;
                current = seat;
                var packet = KelmaPacket.Create();
                bool cueing = false;
                var period = TimeSpan.FromSeconds(1.0 / Math.Max(1, writeRateHz));
                var next = clock.Elapsed + period;
                while (!stopping)
                {
                    bool fresh, cue;
                    MotionSample motion;
                    lock (gate)
                    {
                        cue = motionCueing; // read under the lock: set on the main thread
                        fresh = poseAt >= 0 && clock.ElapsedMilliseconds - poseAt < parkAfterMs;
                        packet.roll = cue ? 0 : roll;
                        packet.pitch = cue ? 0 : pitch;
                        packet.yaw = cue ? 0 : yaw;
                        packet.heave = cue ? 0 : heave;
                        motion = sample;
                    }
                    if (cue != cueing)
                    {
                        if (!cue)
                            seat.StopCueing(); // washes out to rest; the packets move the seat again
                        seat.Write(packet); // cueing starts from the neutral pose
                        cueing = cue;
                    }
                    if (fresh && cue)
                    {
                        try
                        {
                            seat.WriteTelemetry(ToTelemetry(motion)); // never waits for the device
                        }
                        catch (ArgumentException)
                        {
                            // Beyond what the library takes (a teleport's step): this sample is left out.
                        }
                    }
                    else if (fresh)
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
                current = null;
                if (seat != null)
                    seat.Dispose();
            }
        }
    }
}
