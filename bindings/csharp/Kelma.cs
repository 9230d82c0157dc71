// kelma for C#: P/Invoke declarations of the flat functions of kelma.dll / libkelma.so and a
// small safe layer over them. Needs no "unsafe" code, so it drops into a Unity project as it is
// (put kelma.dll under Assets/Plugins/x86_64).
//
// Rules the declarations follow, and why:
// - Texts come back as IntPtr and are read with Marshal.PtrToStringAnsi: they belong to the
//   library (static, or valid until the next call), and a declared string return would make
//   the marshaller free them.
// - C bool is one byte: every bool is marshalled as UnmanagedType.I1.
// - The packet is the 336-byte _kelma_data_packet: sequential, Pack = 4, the raw commands a
//   fixed 256-byte array.
// - Every delegate handed to the library is a static method marked [MonoPInvokeCallback]: IL2CPP
//   (Unity's ahead-of-time compiler) can only marshal such a method to a native function pointer,
//   never a lambda or an instance method. A log callback's state (the Action<string> to call)
//   travels in the library's `user` pointer as a GCHandle.
//
// Copyright (c) Travenor. MIT License.
using System;
using System.Runtime.InteropServices;
using System.Text;

#if !UNITY_5_3_OR_NEWER
namespace AOT
{
    /// <summary>Outside Unity, the marker that Unity's AOT.MonoPInvokeCallbackAttribute is
    /// there: IL2CPP knows a callback by this attribute's name.</summary>
    [AttributeUsage(AttributeTargets.Method)]
    sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type type) { Type = type; }
        public Type Type { get; private set; }
    }
}
#endif

namespace Kelma
{
    /// <summary>Connection states of kelmaGetState (in LAN mode the state reads Running).</summary>
    public enum KelmaState
    {
        NotOpen = -1,
        NoDevice = 0,
        UnknownDevice = 1,
        OriginFailed = 2,
        OriginTimeout = 3,
        ShutDown = 4,
        SerialTimeout = 5,
        Initial = 6,
        Running = 7,
        Stopped = 8,
        Restart = 9,
    }

    /// <summary>One motion packet, laid out as _kelma_data_packet. Targets, speeds and
    /// accelerations are fractions of 0 to 1; the pose inputs are -1 to 1. Start from
    /// <see cref="Create"/>: a default(KelmaPacket) has no command buffer and is refused.</summary>
    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct KelmaPacket
    {
        public const int Size = 336;
        public const int CommandBytes = 256;

        public float axis1, axis2, axis3, axis4, axis5, axis6;
        public float speedAxis123, accelAxis123, speedAxis4, accelAxis4;
        public float roll, pitch, yaw, heave, sway, surge;
        public float rotationMR, gravityMR;
        public int commandCount;
        public int commandStride;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = CommandBytes)]
        public byte[] commandData;

        /// <summary>A packet with the values of the library's own initial packet: actuators at
        /// 0.5, speeds 1.0, accelerations 0.5, both ratios 1.0, neutral pose, no raw
        /// commands.</summary>
        public static KelmaPacket Create()
        {
            var packet = new KelmaPacket();
            packet.axis1 = packet.axis2 = packet.axis3 = 0.5f;
            packet.axis4 = packet.axis5 = packet.axis6 = 0.5f;
            packet.speedAxis123 = packet.speedAxis4 = 1.0f;
            packet.accelAxis123 = packet.accelAxis4 = 0.5f;
            packet.rotationMR = packet.gravityMR = 1.0f;
            packet.commandData = new byte[CommandBytes];
            return packet;
        }

        /// <summary>Puts raw controller commands (ASCII, each a whole command such as "lock;")
        /// into the packet with one stride; no arguments removes them. Throws ArgumentException
        /// when they do not fit the 256 bytes, terminators included.</summary>
        public void SetCommands(params string[] commands)
        {
            if (commands == null)
                throw new ArgumentNullException("commands");
            var encoded = new byte[commands.Length][];
            int stride = 0;
            for (int i = 0; i < commands.Length; ++i)
            {
                if (string.IsNullOrEmpty(commands[i]) || commands[i].IndexOf('\0') >= 0)
                    throw new ArgumentException("raw command " + i + " is empty or holds a zero character");
                encoded[i] = Encoding.ASCII.GetBytes(commands[i]);
                stride = Math.Max(stride, encoded[i].Length + 1);
            }
            if (stride * commands.Length > CommandBytes)
                throw new ArgumentException(commands.Length + " raw commands of stride " + stride + " need " +
                                            stride * commands.Length + " bytes; commandData holds " + CommandBytes);
            commandData = new byte[CommandBytes];
            for (int i = 0; i < encoded.Length; ++i)
                Array.Copy(encoded[i], 0, commandData, i * stride, encoded[i].Length);
            commandCount = commands.Length;
            commandStride = stride;
        }
    }

    /// <summary>The update callback, void (*)(void). It runs on the library's update thread:
    /// no Unity API there. Under IL2CPP give a static method marked
    /// [AOT.MonoPInvokeCallback(typeof(KelmaUpdateCallback))].</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void KelmaUpdateCallback();

    /// <summary>A log callback, void (*)(const char* message, void* user). It runs on the thread
    /// that logged the message (a seat's update thread for most): no Unity API there.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void KelmaLogCallback(IntPtr message, IntPtr user);

    /// <summary>A log-level callback, void (*)(int level, const char* message, kelma_seat* seat,
    /// void* user): level one of KelmaLogLevel's values, seat the handle (IntPtr.Zero for the
    /// library-wide instance). It runs on the thread that logged the message.</summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void KelmaLogLevelCallback(int level, IntPtr message, IntPtr seat, IntPtr user);

    /// <summary>The levels a log-level callback receives (KELMA_LOG_*).</summary>
    public static class KelmaLogLevel
    {
        public const int Error = 0, Warning = 1, Information = 2, Debug = 3;
    }

    /// <summary>kelma_cycle_report.flags and .link (KELMA_CYCLE_*, KELMA_LINK_*).</summary>
    public static class KelmaCycle
    {
        public const uint OriginMode = 1u << 0, AxisProcessing = 1u << 1, Lan = 1u << 2,
            Parked = 1u << 3, GentleResume = 1u << 4, Cueing = 1u << 5, Profile = 1u << 6,
            Parking = 1u << 7, Safety = 1u << 8, Stopped = 1u << 9, Telemetry = 1u << 10,
            SpeedSent = 1u << 11, PositionSent = 1u << 12;
        public const int LinkNone = 0, LinkSerial = 1, LinkLan = 2;
        /// <summary>The ring's length: over 2 s of cycles at the fastest rate.</summary>
        public const int Ring = 2048;
    }

    /// <summary>kelma_cycle_report (192 bytes): what one cycle sent. targets are fractions of 0
    /// to 1, as the position command encodes them; the first targetCount are in use. Start from
    /// Create(), which fills the size and the array.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KelmaCycleReport
    {
        public uint size;
        public uint flags;
        public ulong cycle;
        public long timeNs;
        public int state;
        public int link;
        public KelmaPose pose;
        public int targetCount;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 6)] public float[] targets;
        public float speed, accel;
        public KelmaTelemetry telemetry;
        public uint profile;
        public uint lost;
        public ulong clamps, parks, reconnections, safetyCuts;

        public static KelmaCycleReport Create()
        {
            return new KelmaCycleReport
            {
                size = (uint)Marshal.SizeOf(typeof(KelmaCycleReport)), targets = new float[6],
            };
        }
    }

    /// <summary>kelma_telemetry: body-frame accelerations (m/s^2, x forward, y left, z up,
    /// gravity excluded), rates (rad/s) and the vehicle's own attitude (rad). Start from
    /// Create(), which fills the size.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KelmaTelemetry
    {
        public uint size;
        public uint flags;
        public float accelX, accelY, accelZ;
        public float rateRoll, ratePitch, rateYaw;
        public float attitudeRoll, attitudePitch;

        public static KelmaTelemetry Create()
        {
            return new KelmaTelemetry { size = (uint)Marshal.SizeOf(typeof(KelmaTelemetry)) };
        }
    }

    /// <summary>kelma_pose: the pose the last cycle sent (rad, m) and that cycle's time (ns).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KelmaPose
    {
        /// <summary>flags: the channels whose motion cue is at its workspace edge (KELMA_POSE_EDGE_*).</summary>
        public const uint EdgeRoll = 1u << 0, EdgePitch = 1u << 1, EdgeYaw = 1u << 2,
            EdgeSurge = 1u << 3, EdgeSway = 1u << 4, EdgeHeave = 1u << 5;

        public uint size;
        public uint flags;
        public long timeNs;
        public float roll, pitch, yaw;
        public float surge, sway, heave;

        public static KelmaPose Create()
        {
            return new KelmaPose { size = (uint)Marshal.SizeOf(typeof(KelmaPose)) };
        }
    }

    /// <summary>kelma_cueing: the washout and tilt-coordination parameters and the choice of
    /// algorithm (mode: Classical or Perceived, docs/cueing.md). Start from KelmaSeat.GetCueing()
    /// or Create() (the size filled, the arrays made).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KelmaCueing
    {
        public const uint Classical = 0, Perceived = 1;
        /// <summary>The size of the first layout (up to channelGain), which the library still takes.</summary>
        public const uint FirstLayoutSize = 144;
        public uint size;
        public uint flags;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public float[] translationGain;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public float[] translationWn;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public float[] translationZeta;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public float[] translationWb;
        public float tiltGain, tiltWn, tiltZeta, tiltRateLimit;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public float[] rotationGain;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public float[] rotationWr;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 6)] public float[] workspace;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 6)] public float[] channelGain;
        public uint mode;
        public float perceivedHorizon, perceivedDecay, perceivedEdgeShare, perceivedTiltEdgeTime;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public float[] perceivedOnsetGain;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public float[] perceivedCentreWn;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)] public float[] perceivedEdgeAccel;
        public float perceivedMaxAccel;

        public static KelmaCueing Create()
        {
            return new KelmaCueing
            {
                size = (uint)Marshal.SizeOf(typeof(KelmaCueing)),
                translationGain = new float[3], translationWn = new float[3],
                translationZeta = new float[3], translationWb = new float[3],
                rotationGain = new float[3], rotationWr = new float[3],
                workspace = new float[6], channelGain = new float[6],
                perceivedOnsetGain = new float[3], perceivedCentreWn = new float[3],
                perceivedEdgeAccel = new float[3],
            };
        }
    }

    /// <summary>kelma_safety: the safety limiter's limits per actuator and the software stop's
    /// time (docs/safety.md). Start from KelmaSeat.GetSafety() or Defaults(4 or 6).</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KelmaSafety
    {
        public const uint On = 1;
        public uint size;
        public uint flags;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 6)] public float[] velocity;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 6)] public float[] acceleration;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 6)] public float[] jump;
        public float stopTime;

        public static KelmaSafety Create()
        {
            return new KelmaSafety
            {
                size = (uint)Marshal.SizeOf(typeof(KelmaSafety)),
                velocity = new float[6], acceleration = new float[6], jump = new float[6],
            };
        }

        /// <summary>The documented defaults of a model with 4 or 6 actuators, switched on.</summary>
        public static KelmaSafety Defaults(int actuators)
        {
            var safety = Create();
            if (KelmaNative.kelma_safety_defaults(actuators, ref safety) != 0)
                throw new ArgumentOutOfRangeException("actuators", "4 or 6");
            return safety;
        }
    }

    /// <summary>KelmaSeat.StopState: kelmaGetStopState.</summary>
    public enum KelmaStopState
    {
        None = 0,
        Parking = 1,
        Held = 2,
        Resuming = 3,
    }

    /// <summary>One entry of kelma_seat_list.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KelmaSeatInfo
    {
        public int lan;
        public int model;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 64)]
        public byte[] port;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 128)]
        public byte[] identification;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 64)]
        public byte[] serialNumber;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 32)]
        public byte[] address;
    }

    /// <summary>A seat that answered <see cref="KelmaSeat.List"/>: a serial controller (Port,
    /// Identification, SerialNumber, Model) or a LAN unit (Address, Model).</summary>
    public sealed class KelmaSeatFound
    {
        public bool Lan;
        public int Model;
        public string Port = "";
        public string Identification = "";
        public string SerialNumber = "";
        public string Address = "";
        /// <summary>The model's name ("four-axis", "six-axis", "HA", "BRUMLEX"; "unknown").</summary>
        public string ModelName = "";
        public override string ToString()
        {
            return Lan ? "KelmaSeatFound(LAN " + Address + ", " + ModelName + ")"
                       : "KelmaSeatFound(" + Port + (SerialNumber.Length > 0 ? ", " + SerialNumber : "") + ", " + ModelName + ")";
        }
    }

    /// <summary>The exported flat functions as they are. Prefer <see cref="KelmaSeat"/>.</summary>
    public static class KelmaNative
    {
        public const string Library = "kelma";

        // Points the loader at the library file before the first call (see KelmaLibrary).
        static KelmaNative() { KelmaLibrary.Resolve(); }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaOpen();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaClose();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaWrite([In] ref KelmaPacket packet);
        /// <summary>The same function for a packet already laid out in 336 bytes.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "kelmaWrite")]
        public static extern int kelmaWriteBytes([In] byte[] packet);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelmaSetOriginMode([MarshalAs(UnmanagedType.I1)] bool on);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelmaGetOriginMode();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelmaSetAxisProcessingMode([MarshalAs(UnmanagedType.I1)] bool on);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelmaGetAxisProcessingMode();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetState();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetStatusEXT4();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelmaGetVersion();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelmaIsRunning();
        /// <summary>The path is UTF-8 and zero-terminated: see <see cref="KelmaSeat.StartRecording"/>.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaStartRecording([In] byte[] utf8Path);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaStopRecording();
        /// <summary>The path is UTF-8 and zero-terminated: see <see cref="KelmaSeat.LoadProfile"/>.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaLoadProfile([In] byte[] utf8Path);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelmaGetSerialNumber();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaSetCallbackUpdateFunction(KelmaUpdateCallback callback);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaSetHostTimeout(int milliseconds);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetHostTimeout();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelmaIsParked();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelmaSetReconnect([MarshalAs(UnmanagedType.I1)] bool on);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelmaGetReconnect();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelmaIsReady();
        /// <summary>Motion cueing: the structs kelma_telemetry (40 bytes), kelma_pose (40) and
        /// kelma_cueing (144) of include/kelma.h, laid out in bytes, size field first.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaWriteTelemetry([In] byte[] telemetry);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetPose([In, Out] byte[] pose);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaSetCueing([In] byte[] parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetCueing([In, Out] byte[] parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaStopCueing();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern ulong kelmaGetCueingClamps();
        /// <summary>The safety limiter and the software stop.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaSetSafety(ref KelmaSafety safety);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetSafety(ref KelmaSafety safety);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_safety_defaults(int actuators, ref KelmaSafety safety);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetSafetyCuts([Out] ulong[] counts, int capacity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaStop();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaResume();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetStopState();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaSetLocalChannel(IntPtr name);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_set_local_channel(IntPtr seat, IntPtr name);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_set_safety(IntPtr seat, ref KelmaSafety safety);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_get_safety(IntPtr seat, ref KelmaSafety safety);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_get_safety_cuts(IntPtr seat, [Out] ulong[] counts, int capacity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_stop(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_resume(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_get_stop_state(IntPtr seat);
        /// <summary>The same with the structs KelmaTelemetry, KelmaPose and KelmaCueing.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaWriteTelemetry(ref KelmaTelemetry telemetry);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetPose(ref KelmaPose pose);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaSetCueing(ref KelmaCueing parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetCueing(ref KelmaCueing parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelmaGetBackLog();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint kelmaGetBackLogSize();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelmaClearBackLog();

        // Seat handles: the same operations, on a handle of kelma_seat_create.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_seat_create();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_seat_destroy(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_select_serial(IntPtr seat, [In] byte[] utf8Serial);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_select_port(IntPtr seat, [In] byte[] utf8Port);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_open(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_open_async(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_close(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_write(IntPtr seat, [In] ref KelmaPacket packet);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, EntryPoint = "kelma_seat_write")]
        public static extern int kelma_seat_write_bytes(IntPtr seat, [In] byte[] packet);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_seat_set_origin_mode(IntPtr seat, [MarshalAs(UnmanagedType.I1)] bool on);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelma_seat_get_origin_mode(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_seat_set_axis_processing_mode(IntPtr seat, [MarshalAs(UnmanagedType.I1)] bool on);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelma_seat_get_axis_processing_mode(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_get_state(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_get_status_ext4(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_seat_get_version(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelma_seat_is_running(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_seat_get_serial_number(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_set_callback_update_function(IntPtr seat, KelmaUpdateCallback callback);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_set_host_timeout(IntPtr seat, int milliseconds);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_get_host_timeout(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelma_seat_is_parked(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_seat_set_reconnect(IntPtr seat, [MarshalAs(UnmanagedType.I1)] bool on);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelma_seat_get_reconnect(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelma_seat_is_ready(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_start_recording(IntPtr seat, [In] byte[] utf8Path);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_stop_recording(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_load_profile(IntPtr seat, [In] byte[] utf8Path);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_seat_get_backlog(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint kelma_seat_get_backlog_size(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_seat_clear_backlog(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_set_log_callback(IntPtr seat, KelmaLogCallback callback, IntPtr user);
        /// <summary>Motion cueing of the handle's seat.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_write_telemetry(IntPtr seat, ref KelmaTelemetry telemetry);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_get_pose(IntPtr seat, ref KelmaPose pose);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_set_cueing(IntPtr seat, ref KelmaCueing parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_get_cueing(IntPtr seat, ref KelmaCueing parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_stop_cueing(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern ulong kelma_seat_get_cueing_clamps(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_set_log_callback(KelmaLogCallback callback, IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_state_name(int state);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_list([Out] KelmaSeatInfo[] seats, int capacity, int timeLimitMs);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_list_ports([Out] KelmaSeatInfo[] seats, int capacity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_wait_ready(IntPtr seat, int milliseconds);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaWaitReady(int milliseconds);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_model_name(int lan, int model);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_profile_folder(byte[] buffer, int capacity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_profile_check(byte[] utf8Path, byte[] message, int capacity);
        /// <summary>What the seat drives now (an array of one) and what each cycle sent
        /// (reports[0].size set).</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaGetSeatInfo([Out] KelmaSeatInfo[] info);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelmaReadCycles([In, Out] KelmaCycleReport[] reports, int capacity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_get_info(IntPtr seat, [Out] KelmaSeatInfo[] info);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_read_cycles(IntPtr seat, [In, Out] KelmaCycleReport[] reports, int capacity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_set_log_level_callback(IntPtr seat, KelmaLogLevelCallback callback, IntPtr user);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_set_log_level_callback(KelmaLogLevelCallback callback, IntPtr user);
        // The part of kelma.h for tools and hosts, with plain pointers.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_model_origin(int model, IntPtr targets);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_packet_command(IntPtr packet, int index);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_recording_open(IntPtr path, IntPtr error, int error_size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_recording_version(IntPtr recording);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_recording_read(IntPtr recording, IntPtr record);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_recording_message(IntPtr recording);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_recording_rewind(IntPtr recording);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_recording_close(IntPtr recording);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_select_links(IntPtr seat, int links);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_select_virtual(IntPtr seat, int model);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool kelma_seat_packet_waiting(IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_seat_write_record(IntPtr seat, IntPtr record);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_remembered_port_file(IntPtr path, int size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_get_remembered_port(IntPtr name, int size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_set_remembered_port(IntPtr name);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_forget_remembered_port();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_cueing_defaults(IntPtr parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_cueing_check(IntPtr parameters, IntPtr field, int size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_cueing_filter_create(IntPtr parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_cueing_filter_step(IntPtr filter, IntPtr telemetry, double seconds);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_cueing_filter_pose(IntPtr filter, IntPtr pose, IntPtr tilt);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_cueing_filter_seat(IntPtr filter, IntPtr seat);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_cueing_filter_destroy(IntPtr filter);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_profile_open(IntPtr path);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_profile_valid(IntPtr profile);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_profile_refusal(IntPtr profile);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_profile_unknown_keys(IntPtr profile);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_profile_json(IntPtr profile);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_profile_get_cueing(IntPtr profile, IntPtr parameters);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_profile_step(IntPtr profile, IntPtr pose, double seconds);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_profile_settled(IntPtr profile);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_profile_reset(IntPtr profile);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_profile_close(IntPtr profile);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_profile_choose(IntPtr program, IntPtr path, int size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_console_open(IntPtr port, IntPtr serial);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_console_state(IntPtr console);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_console_send(IntPtr console, IntPtr command);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_console_receive(IntPtr console, IntPtr line, int size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_console_close(IntPtr console);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_port_probe(IntPtr port, IntPtr answer);
        // A client of a seat's local channel; status: a kelma_channel_status of 160 bytes.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_channel_list(IntPtr names, int size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelma_channel_open(IntPtr name, IntPtr why, int whySize);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelma_channel_close(IntPtr channel);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_channel_get_status(IntPtr channel, IntPtr status);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_channel_get_info(IntPtr channel, IntPtr info);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_channel_read_cycles(IntPtr channel, IntPtr reports, int capacity);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_channel_read_message(IntPtr channel, out int level, IntPtr text, int size);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kelma_channel_request(IntPtr channel, int request);
    }

    /// <summary>Thrown when the library refuses a call (not open, open already).</summary>
    public class KelmaException : Exception
    {
        public KelmaException(string message) : base(message) {}
    }

    /// <summary>A seat. KelmaSeat.Open() opens the library-wide instance of the flat functions
    /// (one at a time); KelmaSeat.Open(serial: ...) or KelmaSeat.Open(port: ...) a seat with a
    /// handle of its own, the controller with that serial number (on whatever port it is) or the
    /// one on that port (a name as List() gives it). Several of those are open at once, each
    /// with its own messages. Dispose() closes the seat and lets its handle go.</summary>
    public sealed class KelmaSeat : IDisposable
    {
        bool open;
        IntPtr handle;
        // Only held, never read: they keep the delegates alive for as long as the library may
        // call them.
#pragma warning disable 0414
        KelmaUpdateCallback updateCallback;
        KelmaLogCallback logCallback;
        static KelmaLogCallback libraryLogCallback;
        KelmaLogLevelCallback logLevelCallback;
        static KelmaLogLevelCallback libraryLogLevelCallback;
#pragma warning restore 0414
        // The one delegate every log callback goes through: a static method, which IL2CPP can
        // hand to native code. Held here for as long as the library may call it.
        static readonly KelmaLogCallback LogTrampoline = OnLog;
        // The GCHandles that carried this seat's callbacks (and the library-wide ones): freed
        // only when no call can come with them any more, at Dispose (never, for the
        // library-wide ones, whose last call may be running on another thread).
        readonly System.Collections.Generic.List<GCHandle> logTargets = new System.Collections.Generic.List<GCHandle>();
        static readonly System.Collections.Generic.List<GCHandle> libraryLogTargets = new System.Collections.Generic.List<GCHandle>();

        [AOT.MonoPInvokeCallback(typeof(KelmaLogCallback))]
        static void OnLog(IntPtr message, IntPtr user)
        {
            try
            {
                var target = user == IntPtr.Zero ? null : GCHandle.FromIntPtr(user).Target as Action<string>;
                if (target != null)
                    target(Text(message));
            }
            catch (Exception)
            {
                // An exception must not unwind into the library's thread.
            }
        }

        static readonly KelmaLogLevelCallback LogLevelTrampoline = OnLogLevel;

        [AOT.MonoPInvokeCallback(typeof(KelmaLogLevelCallback))]
        static void OnLogLevel(int level, IntPtr message, IntPtr seat, IntPtr user)
        {
            try
            {
                var target = user == IntPtr.Zero ? null : GCHandle.FromIntPtr(user).Target as Action<int, string>;
                if (target != null)
                    target(level, Text(message));
            }
            catch (Exception)
            {
                // An exception must not unwind into the library's thread.
            }
        }

        static IntPtr CarryLevel(Action<int, string> callback, System.Collections.Generic.List<GCHandle> held)
        {
            var carried = GCHandle.Alloc(callback);
            lock (held)
                held.Add(carried);
            return GCHandle.ToIntPtr(carried);
        }

        static IntPtr Carry(Action<string> callback, System.Collections.Generic.List<GCHandle> held)
        {
            var carried = GCHandle.Alloc(callback);
            lock (held)
                held.Add(carried);
            return GCHandle.ToIntPtr(carried);
        }

        /// <summary>A closed library-wide seat: its members read the library-wide instance.</summary>
        public KelmaSeat() {}

        /// <summary>A closed seat with a handle of its own, chosen by serial number or port
        /// (one of them; null for the other; both null: the handle finds its controller as the
        /// library-wide instance does, the remembered port first). Throws ArgumentException for a serial number over
        /// 63 bytes or with a control character or a port name that is a path, KelmaException
        /// when another seat of this process has chosen the same.</summary>
        public KelmaSeat(string serial, string port)
        {
            if (serial != null && port != null)
                throw new ArgumentException("choose a seat by its serial number or by its port, not both");
            handle = KelmaNative.kelma_seat_create();
            if (handle == IntPtr.Zero)
                throw new OutOfMemoryException("kelma_seat_create returned NULL");
            if (serial == null && port == null)
                return; // a handle of its own that finds its controller as the library-wide one does
            int result = serial != null ? KelmaNative.kelma_seat_select_serial(handle, Utf8(serial))
                                        : KelmaNative.kelma_seat_select_port(handle, Utf8(port));
            if (result == 0)
                return;
            KelmaNative.kelma_seat_destroy(handle);
            handle = IntPtr.Zero;
            string name = serial ?? port;
            if (result == -2)
                throw new ArgumentException("seat \"" + name + "\" cannot be chosen: a serial number over 63 bytes or " +
                                            "with a control character, or a port name that is a path");
            throw new KelmaException("seat \"" + name + "\" cannot be chosen: another seat of this process has chosen it already");
        }

        /// <summary>Opens the library-wide instance: finds the controller (the port search runs on
        /// this thread) and starts the update thread.</summary>
        public static KelmaSeat Open()
        {
            KelmaLibrary.Load(); // throws KelmaLibraryNotFoundException naming where it looked
            return OpenLoaded();
        }

        // Apart from Open: Mono binds a native call when it compiles the method that makes it,
        // which must come after KelmaLibrary.Load has pointed it at the file.
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
        static KelmaSeat OpenLoaded()
        {
            if (KelmaNative.kelmaOpen() != 0)
                throw new KelmaException("kelmaOpen returned -1: the library-wide instance is open already");
            var seat = new KelmaSeat();
            seat.open = true;
            return seat;
        }

        /// <summary>Opens a seat with a handle of its own (see the constructor).</summary>
        public static KelmaSeat Open(string serial = null, string port = null)
        {
            var seat = new KelmaSeat(serial, port);
            seat.OpenSeat();
            return seat;
        }

        /// <summary>Opens this seat in this thread (the port search runs here).</summary>
        public void OpenSeat()
        {
            int result = handle != IntPtr.Zero ? KelmaNative.kelma_seat_open(handle) : KelmaNative.kelmaOpen();
            if (result != 0)
                throw new KelmaException("open returned -1: the seat is open already");
            open = true;
        }

        /// <summary>Returns at once: the search and the start-up run on the seat's update
        /// thread; follow them with IsReady and State. For a seat with a handle.</summary>
        public void OpenAsync()
        {
            if (handle == IntPtr.Zero)
                throw new KelmaException("OpenAsync needs a seat with a handle: new KelmaSeat(serial, port)");
            if (KelmaNative.kelma_seat_open_async(handle) != 0)
                throw new KelmaException("open returned -1: the seat is open already");
            open = true;
        }

        /// <summary>The computer's serial ports, none of them opened: each entry has only its
        /// Port (Model -2). Probe asks who is there.</summary>
        public static KelmaSeatFound[] List()
        {
            var entries = new KelmaSeatInfo[256];
            int count = KelmaNative.kelma_seat_list_ports(entries, entries.Length);
            return Found(entries, count);
        }

        /// <summary>The seats that answer, found with the identification, serial number and LAN
        /// ping queries only, within timeLimitMs. Ports that a seat of this process holds are not
        /// asked.</summary>
        public static KelmaSeatFound[] Probe(int timeLimitMs = 5000)
        {
            var entries = new KelmaSeatInfo[64];
            int count = KelmaNative.kelma_seat_list(entries, entries.Length, timeLimitMs);
            if (count < 0)
                throw new ArgumentOutOfRangeException("timeLimitMs", timeLimitMs, "a time limit of 0 or more");
            return Found(entries, count);
        }

        static KelmaSeatFound[] Found(KelmaSeatInfo[] entries, int count)
        {
            var found = new KelmaSeatFound[Math.Min(count, entries.Length)];
            for (int i = 0; i < found.Length; ++i)
            {
                found[i] = new KelmaSeatFound
                {
                    Lan = entries[i].lan != 0,
                    Model = entries[i].model,
                    Port = Field(entries[i].port),
                    Identification = Field(entries[i].identification),
                    SerialNumber = Field(entries[i].serialNumber),
                    Address = Field(entries[i].address),
                    ModelName = Marshal.PtrToStringAnsi(KelmaNative.kelma_model_name(entries[i].lan, entries[i].model)) ?? "",
                };
            }
            return found;
        }

        /// <summary>Stops the update thread and waits for it (how long: docs/api.md, "Threads
        /// and blocking"); a seat with a handle lets it go.</summary>
        public void Dispose()
        {
            if (open)
            {
                open = false;
                if (handle != IntPtr.Zero)
                    KelmaNative.kelma_seat_close(handle);
                else
                    KelmaNative.kelmaClose();
                updateCallback = null; // the update thread has ended
            }
            if (handle != IntPtr.Zero)
            {
                KelmaNative.kelma_seat_destroy(handle);
                handle = IntPtr.Zero;
                logCallback = null;
                lock (logTargets)
                {
                    foreach (var carried in logTargets)
                        carried.Free();
                    logTargets.Clear();
                }
            }
        }

        /// <summary>Hands a copy of the packet to the update thread; never waits for the
        /// device.</summary>
        public void Write(KelmaPacket packet)
        {
            if (packet.commandData == null || packet.commandData.Length != KelmaPacket.CommandBytes)
                throw new ArgumentException("packet.commandData must be " + KelmaPacket.CommandBytes +
                                            " bytes; make packets with KelmaPacket.Create()");
            Check(handle != IntPtr.Zero ? KelmaNative.kelma_seat_write(handle, ref packet)
                                        : KelmaNative.kelmaWrite(ref packet));
        }

        /// <summary>Writes a packet already laid out in its 336 bytes.</summary>
        public void Write(byte[] packet)
        {
            if (packet == null)
                throw new ArgumentNullException("packet", "kelmaWrite needs a packet of " + KelmaPacket.Size + " bytes");
            if (packet.Length != KelmaPacket.Size)
                throw new ArgumentException("packet buffer holds " + packet.Length + " bytes; a packet is " +
                                            KelmaPacket.Size, "packet");
            Check(handle != IntPtr.Zero ? KelmaNative.kelma_seat_write_bytes(handle, packet)
                                        : KelmaNative.kelmaWriteBytes(packet));
        }

        /// <summary>The update thread appends every packet it processes to the file at path
        /// (docs/recording.md). Throws KelmaException when a recording runs already, another
        /// seat records to that file or it cannot be created (the backlog says why).</summary>
        public void StartRecording(string path)
        {
            if (path == null)
                throw new ArgumentNullException("path");
            // The library takes UTF-8; the default string marshalling would use the ANSI code page.
            int result = handle != IntPtr.Zero ? KelmaNative.kelma_seat_start_recording(handle, Utf8(path))
                                               : KelmaNative.kelmaStartRecording(Utf8(path));
            if (result != 0)
                throw new KelmaException("kelmaStartRecording(\"" + path + "\") returned -1; see KelmaSeat.BackLog");
        }

        /// <summary>Ends the recording. Throws KelmaException when none runs.</summary>
        public void StopRecording()
        {
            int result = handle != IntPtr.Zero ? KelmaNative.kelma_seat_stop_recording(handle)
                                               : KelmaNative.kelmaStopRecording();
            if (result != 0)
                throw new KelmaException("kelmaStopRecording returned -1: no recording runs");
        }

        /// <summary>Hands the telemetry to the update thread (never waits); cueing is on until
        /// StopCueing(). Throws ArgumentException for a value the library refuses.</summary>
        public void WriteTelemetry(KelmaTelemetry telemetry)
        {
            int result = Own ? KelmaNative.kelma_seat_write_telemetry(handle, ref telemetry)
                             : KelmaNative.kelmaWriteTelemetry(ref telemetry);
            if (result != 0)
                throw new ArgumentException("telemetry refused: not finite, out of range, or no open seat", "telemetry");
        }

        /// <summary>The pose the last cycle sent; works with or without cueing.</summary>
        public KelmaPose GetPose()
        {
            var pose = KelmaPose.Create();
            int result = Own ? KelmaNative.kelma_seat_get_pose(handle, ref pose) : KelmaNative.kelmaGetPose(ref pose);
            if (result != 0)
                throw new KelmaException("kelmaGetPose returned -1: the library is not open");
            return pose;
        }

        /// <summary>Sets the cueing parameters from the next cycle. Throws ArgumentException
        /// for a value out of range (Messages names the field).</summary>
        public void SetCueing(KelmaCueing parameters)
        {
            int result = Own ? KelmaNative.kelma_seat_set_cueing(handle, ref parameters)
                             : KelmaNative.kelmaSetCueing(ref parameters);
            if (result != 0)
                throw new ArgumentException("cueing parameters refused: see Messages for the field", "parameters");
        }

        /// <summary>The cueing parameters in use (the defaults until SetCueing).</summary>
        public KelmaCueing GetCueing()
        {
            var parameters = KelmaCueing.Create();
            int result = Own ? KelmaNative.kelma_seat_get_cueing(handle, ref parameters)
                             : KelmaNative.kelmaGetCueing(ref parameters);
            if (result != 0)
                throw new KelmaException("kelmaGetCueing returned -1: the library is not open");
            return parameters;
        }

        /// <summary>Cueing washes out to rest and ends, until the next WriteTelemetry.</summary>
        public void StopCueing()
        {
            if (Own)
                KelmaNative.kelma_seat_stop_cueing(handle);
            else
                KelmaNative.kelmaStopCueing();
        }

        /// <summary>Sets the safety limiter's limits from the next cycle. Throws
        /// ArgumentException for a value the library refuses (Messages names the field).</summary>
        public void SetSafety(KelmaSafety safety)
        {
            int result = Own ? KelmaNative.kelma_seat_set_safety(handle, ref safety)
                             : KelmaNative.kelmaSetSafety(ref safety);
            if (result != 0)
                throw new ArgumentException("safety settings refused: see Messages for the field", "safety");
        }

        /// <summary>The safety settings in use (the six-actuator defaults, off, until SetSafety).</summary>
        public KelmaSafety GetSafety()
        {
            var safety = KelmaSafety.Create();
            int result = Own ? KelmaNative.kelma_seat_get_safety(handle, ref safety)
                             : KelmaNative.kelmaGetSafety(ref safety);
            if (result != 0)
                throw new KelmaException("kelmaGetSafety returned -1: the library is not open");
            return safety;
        }

        /// <summary>Cycles each limit cut each actuator's target: [0..5] velocity, [6..11]
        /// acceleration, [12..17] jump, for actuators 1 to 6.</summary>
        public ulong[] SafetyCuts
        {
            get
            {
                var counts = new ulong[18];
                int result = Own ? KelmaNative.kelma_seat_get_safety_cuts(handle, counts, counts.Length)
                                 : KelmaNative.kelmaGetSafetyCuts(counts, counts.Length);
                if (result < 0)
                    throw new KelmaException("kelmaGetSafetyCuts returned -1: the library is not open");
                return counts;
            }
        }

        /// <summary>The software stop: the seat ramps to its origin and holds there until
        /// Resume(). Safe from any thread (and a Console.CancelKeyPress handler). NOT an
        /// emergency stop: the seat needs a hard-wired stop that cuts the motors' power.</summary>
        public void Stop()
        {
            if (Own)
                KelmaNative.kelma_seat_stop(handle);
            else
                KelmaNative.kelmaStop();
        }

        /// <summary>Ends a software stop: the seat moves back to the written motion gently.</summary>
        public void Resume()
        {
            if (Own)
                KelmaNative.kelma_seat_resume(handle);
            else
                KelmaNative.kelmaResume();
        }

        public KelmaStopState StopState
        {
            get { return (KelmaStopState)(Own ? KelmaNative.kelma_seat_get_stop_state(handle) : KelmaNative.kelmaGetStopState()); }
        }

        /// <summary>How many cycles clamped a cueing output at the workspace's edge.</summary>
        public ulong CueingClamps
        {
            get { return Own ? KelmaNative.kelma_seat_get_cueing_clamps(handle) : KelmaNative.kelmaGetCueingClamps(); }
        }

        /// <summary>Reads, checks and blends in the profile at path (docs/profiles.md). Throws
        /// KelmaException when it is refused (the backlog names the line and key).</summary>
        public void LoadProfile(string path)
        {
            if (path == null)
                throw new ArgumentNullException("path");
            byte[] utf8 = Encoding.UTF8.GetBytes(path + "\0");
            int result = handle != IntPtr.Zero ? KelmaNative.kelma_seat_load_profile(handle, utf8)
                                               : KelmaNative.kelmaLoadProfile(utf8);
            if (result != 0)
                throw new KelmaException("kelmaLoadProfile(\"" + path + "\") returned -1; see KelmaSeat.BackLog");
        }

        static void Check(int result)
        {
            if (result != 0)
                throw new KelmaException("kelmaWrite returned -1: the library is not open");
        }

        bool Own { get { return handle != IntPtr.Zero; } }

        public KelmaState State
        {
            get { return (KelmaState)(Own ? KelmaNative.kelma_seat_get_state(handle) : KelmaNative.kelmaGetState()); }
        }
        public bool IsRunning
        {
            get { return Own ? KelmaNative.kelma_seat_is_running(handle) : KelmaNative.kelmaIsRunning(); }
        }
        public int StatusEXT4
        {
            get { return Own ? KelmaNative.kelma_seat_get_status_ext4(handle) : KelmaNative.kelmaGetStatusEXT4(); }
        }
        /// <summary>"1.4.0" while open ("" for a closed library-wide seat).</summary>
        public string Version
        {
            get { return Text(Own ? KelmaNative.kelma_seat_get_version(handle) : KelmaNative.kelmaGetVersion()); }
        }

        /// <summary>True once the start-up is over and the cycles run, so written packets move
        /// the seat; false before, while reconnecting and after the update thread ended.</summary>
        public bool IsReady
        {
            get { return Own ? KelmaNative.kelma_seat_is_ready(handle) : KelmaNative.kelmaIsReady(); }
        }

        /// <summary>The controller's serial number; "" before the start-up has read it.</summary>
        public string SerialNumber
        {
            get { return Text(Own ? KelmaNative.kelma_seat_get_serial_number(handle) : KelmaNative.kelmaGetSerialNumber()); }
        }

        /// <summary>Calls callback on the library's update thread at the end of every serial
        /// cycle; null removes it. Keep it short: the cycle waits for it.</summary>
        public void SetUpdateCallback(KelmaUpdateCallback callback)
        {
            int result = Own ? KelmaNative.kelma_seat_set_callback_update_function(handle, callback)
                             : KelmaNative.kelmaSetCallbackUpdateFunction(callback);
            if (result != 0)
                throw new KelmaException("kelmaSetCallbackUpdateFunction returned -1: the library is not open");
            updateCallback = callback;
        }

        /// <summary>Calls callback with each of this seat's messages as it is logged, on the
        /// thread that logged it; null removes it. For a library-wide seat: every message of
        /// the library.</summary>
        public void SetLogCallback(Action<string> callback)
        {
            if (Own)
            {
                if (callback == null)
                    KelmaNative.kelma_seat_set_log_callback(handle, null, IntPtr.Zero);
                else
                    KelmaNative.kelma_seat_set_log_callback(handle, LogTrampoline, Carry(callback, logTargets));
                logCallback = callback == null ? null : LogTrampoline;
            }
            else
            {
                SetLibraryLogCallback(callback);
            }
        }

        /// <summary>Every message of the library as it is logged, on the thread that logged it;
        /// null removes it.</summary>
        public static void SetLibraryLogCallback(Action<string> callback)
        {
            if (callback == null)
                KelmaNative.kelma_set_log_callback(null, IntPtr.Zero);
            else
                KelmaNative.kelma_set_log_callback(LogTrampoline, Carry(callback, libraryLogTargets));
            libraryLogCallback = callback == null ? null : LogTrampoline;
        }

        /// <summary>Calls callback(level, message) with each of this seat's messages as it is
        /// logged (level one of KelmaLogLevel's), on the thread that logged it; null removes it.
        /// For a library-wide seat: every message of the library.</summary>
        public void SetLogLevelCallback(Action<int, string> callback)
        {
            if (!Own)
            {
                SetLibraryLogLevelCallback(callback);
                return;
            }
            if (callback == null)
                KelmaNative.kelma_seat_set_log_level_callback(handle, null, IntPtr.Zero);
            else
                KelmaNative.kelma_seat_set_log_level_callback(handle, LogLevelTrampoline, CarryLevel(callback, logTargets));
            logLevelCallback = callback == null ? null : LogLevelTrampoline;
        }

        /// <summary>Every message of the library with its level, as it is logged; null removes
        /// it.</summary>
        public static void SetLibraryLogLevelCallback(Action<int, string> callback)
        {
            if (callback == null)
                KelmaNative.kelma_set_log_level_callback(null, IntPtr.Zero);
            else
                KelmaNative.kelma_set_log_level_callback(LogLevelTrampoline, CarryLevel(callback, libraryLogTargets));
            libraryLogLevelCallback = callback == null ? null : LogLevelTrampoline;
        }

        /// <summary>The seat this one drives now (as Probe() gives an entry), or null while it is
        /// not open, still starting up, reconnecting, or has ended. After a reconnection on
        /// another port it names the new one.</summary>
        public KelmaSeatFound GetInfo()
        {
            var entries = new KelmaSeatInfo[1];
            int result = Own ? KelmaNative.kelma_seat_get_info(handle, entries) : KelmaNative.kelmaGetSeatInfo(entries);
            if (result != 0)
                return null;
            return new KelmaSeatFound
            {
                Lan = entries[0].lan != 0,
                Model = entries[0].model,
                Port = Field(entries[0].port),
                Identification = Field(entries[0].identification),
                SerialNumber = Field(entries[0].serialNumber),
                Address = Field(entries[0].address),
            };
        }

        /// <summary>Copies the cycle reports written since the last read (of any thread) into
        /// reports, oldest first, and returns how many. A report's lost counts those overwritten
        /// unread just before it. Throws KelmaException when the library-wide seat has no
        /// instance.</summary>
        public int ReadCycles(KelmaCycleReport[] reports)
        {
            if (reports == null || reports.Length == 0)
                throw new ArgumentException("room for one report at least", "reports");
            reports[0].size = (uint)Marshal.SizeOf(typeof(KelmaCycleReport));
            for (int i = 0; i < reports.Length; ++i)
            {
                if (reports[i].targets == null)
                    reports[i].targets = new float[6];
            }
            int count = Own ? KelmaNative.kelma_seat_read_cycles(handle, reports, reports.Length)
                            : KelmaNative.kelmaReadCycles(reports, reports.Length);
            if (count < 0)
                throw new KelmaException("reading the cycle reports returned -1: the library is not open");
            return count;
        }

        /// <summary>The name of a state number: "Running", "No KELMA", ...</summary>
        public static string StateName(int state) { return Text(KelmaNative.kelma_state_name(state)); }

        /// <summary>The host watchdog's time-out in ms: 0 off, 50 to 60000 armed.</summary>
        public int HostTimeoutMs
        {
            get { return Own ? KelmaNative.kelma_seat_get_host_timeout(handle) : KelmaNative.kelmaGetHostTimeout(); }
            set
            {
                int result = Own ? KelmaNative.kelma_seat_set_host_timeout(handle, value)
                                 : KelmaNative.kelmaSetHostTimeout(value);
                if (result != 0)
                    throw new ArgumentOutOfRangeException("value", value, "host timeout: 0 (off) or 50 to 60000 ms");
            }
        }

        /// <summary>True while the host watchdog holds the seat parked.</summary>
        public bool IsParked
        {
            get { return Own ? KelmaNative.kelma_seat_is_parked(handle) : KelmaNative.kelmaIsParked(); }
        }

        /// <summary>Reconnection after a lost link (off after open).</summary>
        public bool Reconnect
        {
            get { return Own ? KelmaNative.kelma_seat_get_reconnect(handle) : KelmaNative.kelmaGetReconnect(); }
            set
            {
                if (Own)
                    KelmaNative.kelma_seat_set_reconnect(handle, value);
                else
                    KelmaNative.kelmaSetReconnect(value);
            }
        }

        /// <summary>Waits up to timeoutMs for IsReady; ends early with false when the seat
        /// stops running.</summary>
        public bool WaitUntilReady(int timeoutMs)
        {
            int ms = Math.Max(0, timeoutMs);
            return (Own ? KelmaNative.kelma_seat_wait_ready(handle, ms) : KelmaNative.kelmaWaitReady(ms)) == 1;
        }

        public bool OriginMode
        {
            get { return Own ? KelmaNative.kelma_seat_get_origin_mode(handle) : KelmaNative.kelmaGetOriginMode(); }
            set
            {
                if (Own)
                    KelmaNative.kelma_seat_set_origin_mode(handle, value);
                else
                    KelmaNative.kelmaSetOriginMode(value);
            }
        }

        public bool AxisProcessingMode
        {
            get { return Own ? KelmaNative.kelma_seat_get_axis_processing_mode(handle) : KelmaNative.kelmaGetAxisProcessingMode(); }
            set
            {
                if (Own)
                    KelmaNative.kelma_seat_set_axis_processing_mode(handle, value);
                else
                    KelmaNative.kelmaSetAxisProcessingMode(value);
            }
        }

        /// <summary>This seat's own messages (the same texts as in BackLog, which has every
        /// seat's), each followed by a line feed; for a library-wide seat the BackLog.</summary>
        public string Messages
        {
            get { return Text(Own ? KelmaNative.kelma_seat_get_backlog(handle) : KelmaNative.kelmaGetBackLog()); }
        }
        public void ClearMessages()
        {
            if (Own)
                KelmaNative.kelma_seat_clear_backlog(handle);
            else
                KelmaNative.kelmaClearBackLog();
        }

        /// <summary>The library-wide diagnostic backlog: the oldest 100 messages since the last
        /// clear, each followed by a line feed.</summary>
        public static string BackLog { get { return Text(KelmaNative.kelmaGetBackLog()); } }
        /// <summary>The size of the backlog text in bytes, not a number of messages.</summary>
        public static uint BackLogSize { get { return KelmaNative.kelmaGetBackLogSize(); } }
        public static void ClearBackLog() { KelmaNative.kelmaClearBackLog(); }

        static byte[] Utf8(string text) { return Encoding.UTF8.GetBytes(text + "\0"); }

        static string Field(byte[] field)
        {
            if (field == null)
                return "";
            int length = Array.IndexOf(field, (byte)0);
            return Encoding.UTF8.GetString(field, 0, length < 0 ? field.Length : length);
        }

        static string Text(IntPtr text)
        {
            return text == IntPtr.Zero ? "" : Marshal.PtrToStringAnsi(text);
        }

        // A type initializer keeps Mono from inlining these members into the host's methods
        // before it has run, so that no native call is bound before the library is chosen.
        static KelmaSeat() { KelmaLibrary.Resolve(); }
    }

    // --- Finding the native library ---

    /// <summary>Thrown when the native library cannot be loaded; the message names every file
    /// looked at and why each was passed over.</summary>
    public class KelmaLibraryNotFoundException : DllNotFoundException
    {
        public KelmaLibraryNotFoundException(string message, Exception inner) : base(message, inner) {}
    }

    /// <summary>Finds the native library. Call Load() (KelmaSeat.Open does) before any other
    /// kelma call, from a method that makes no KelmaNative call itself: Mono binds a native
    /// call when it compiles the calling method. Looked for, in this order: the file named by the
    /// environment variable KELMA_LIBRARY; beside this assembly; in runtimes/RID/native/ beside
    /// it; in ../../runtimes/RID/native/ from it (the NuGet package's own layout, RID win-x64 or
    /// linux-x64). The first file that is there and fits this process (Windows or Linux, 64-bit
    /// x86) is the one loaded; where none is, the system's own search (PATH, LD_LIBRARY_PATH, the
    /// program's folder) decides. Unity loads its plugins itself: there this does nothing.</summary>
    public static class KelmaLibrary
    {
        /// <summary>The binding's version: the version of the library it was written for.</summary>
        public const string BindingVersion = "1.4.0";

        static readonly object guard = new object();
        static bool resolved, loaded;
        static string chosen;
        static readonly System.Collections.Generic.List<string> looked = new System.Collections.Generic.List<string>();

        /// <summary>The file the binding points the loader at, or null when the system's own
        /// search decides.</summary>
        public static string Path { get { Resolve(); return chosen; } }

        /// <summary>Loads the library now; throws KelmaLibraryNotFoundException, naming where
        /// it looked, when it cannot.</summary>
        public static void Load()
        {
            Resolve();
            lock (guard)
            {
                if (loaded)
                    return;
            }
            try
            {
                Probe();
            }
            catch (DllNotFoundException e)
            {
                throw NotFound(e);
            }
            catch (BadImageFormatException e)
            {
                throw NotFound(e);
            }
            catch (EntryPointNotFoundException e)
            {
                throw NotFound(e);
            }
            lock (guard)
                loaded = true;
        }

        // Its own method, never inlined: Mono binds a native call when it compiles the method
        // that makes it (and keeps a failure), which must come after Resolve.
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
        static void Probe()
        {
            KelmaNative.kelmaIsRunning();
        }

        static KelmaLibraryNotFoundException NotFound(Exception e)
        {
            string where;
            lock (guard)
                where = looked.Count == 0 ? "nothing" : string.Join("; ", looked.ToArray());
            return new KelmaLibraryNotFoundException(
                "the kelma library (" + FileName() + ") could not be loaded: " + e.Message +
                ". Looked at: " + where + "; then the system's own search (" +
                (IsWindows() ? "the program's folder and PATH" : "LD_LIBRARY_PATH and the system's library folders") +
                "). Put " + FileName() + " beside the program or name it in KELMA_LIBRARY.", e);
        }

        static bool IsWindows()
        {
            return Environment.OSVersion.Platform == PlatformID.Win32NT;
        }

        static string FileName()
        {
            return IsWindows() ? "kelma.dll" : "libkelma.so";
        }

        static string RuntimeId()
        {
            return (IsWindows() ? "win" : "linux") + (IntPtr.Size == 8 ? "-x64" : "-x86");
        }

        /// <summary>Chooses the library file once; never throws (it runs in a type
        /// initializer).</summary>
        internal static void Resolve()
        {
            lock (guard)
            {
                if (resolved)
                    return;
                resolved = true;
#if !UNITY_5_3_OR_NEWER
                try
                {
                    Choose();
                }
                catch (Exception e)
                {
                    looked.Add("(the search ended: " + e.Message + ")");
                }
#else
                chosen = null; // Unity loads the package's Plugins itself
#endif
            }
        }

#if !UNITY_5_3_OR_NEWER
        static void Choose()
        {
            var candidates = new System.Collections.Generic.List<string>();
            var named = Environment.GetEnvironmentVariable("KELMA_LIBRARY");
            if (!string.IsNullOrEmpty(named))
                candidates.Add(named);
            var location = typeof(KelmaLibrary).Assembly.Location;
            if (!string.IsNullOrEmpty(location))
            {
                var folder = System.IO.Path.GetDirectoryName(System.IO.Path.GetFullPath(location));
                var native = System.IO.Path.Combine(System.IO.Path.Combine("runtimes", RuntimeId()), "native");
                candidates.Add(System.IO.Path.Combine(folder, FileName()));
                candidates.Add(System.IO.Path.Combine(System.IO.Path.Combine(folder, native), FileName()));
                candidates.Add(System.IO.Path.GetFullPath(System.IO.Path.Combine(
                    System.IO.Path.Combine(System.IO.Path.Combine(folder, ".."), ".."),
                    System.IO.Path.Combine(native, FileName()))));
            }
            foreach (var candidate in candidates)
            {
                if (!System.IO.File.Exists(candidate))
                {
                    looked.Add(candidate + " (no such file)");
                    continue;
                }
                var unfit = Unfit(candidate);
                if (unfit != null)
                {
                    looked.Add(candidate + " (" + unfit + ")");
                    continue;
                }
                var failure = PointLoaderAt(candidate);
                if (failure != null)
                {
                    looked.Add(candidate + " (" + failure + ")");
                    continue;
                }
                looked.Add(candidate + " (chosen)");
                chosen = candidate;
                return;
            }
        }

        /// <summary>Why the file cannot be loaded into this process, or null when it
        /// may.</summary>
        static string Unfit(string path)
        {
            var head = new byte[64];
            int read;
            using (var file = System.IO.File.OpenRead(path))
            {
                read = file.Read(head, 0, head.Length);
                string wanted = IsWindows() ? "PE" : "ELF";
                string mine = IntPtr.Size == 8 ? "x86_64" : "x86";
                string kind = null, machine = null;
                if (read >= 20 && head[0] == 0x7f && head[1] == (byte)'E' && head[2] == (byte)'L' && head[3] == (byte)'F')
                {
                    kind = "ELF";
                    int code = head[5] == 1 ? head[18] | head[19] << 8 : head[19] | head[18] << 8;
                    machine = code == 62 ? "x86_64" : code == 3 ? "x86" : code == 183 ? "aarch64" : "machine " + code;
                }
                else if (read >= 64 && head[0] == (byte)'M' && head[1] == (byte)'Z')
                {
                    int offset = BitConverter.ToInt32(head, 60);
                    var pe = new byte[6];
                    file.Seek(offset, System.IO.SeekOrigin.Begin);
                    if (file.Read(pe, 0, 6) == 6 && pe[0] == (byte)'P' && pe[1] == (byte)'E' && pe[2] == 0 && pe[3] == 0)
                    {
                        kind = "PE";
                        int code = pe[4] | pe[5] << 8;
                        machine = code == 0x8664 ? "x86_64" : code == 0x14c ? "x86" : code == 0xaa64 ? "aarch64" : "machine 0x" + code.ToString("x");
                    }
                }
                if (kind == null)
                    return "neither an ELF nor a PE library";
                if (kind != wanted || machine != mine)
                    return "a " + kind + " library for " + machine + "; this process needs " +
                           (wanted == "ELF" ? "an " : "a ") + wanted + " library for " + mine;
                return null;
            }
        }

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern IntPtr LoadLibraryW(string path);

        [DllImport("__Internal", EntryPoint = "mono_dllmap_insert")]
        static extern void MonoDllMapInsert(IntPtr assembly, string dll, string func, string targetDll, string targetFunc);

        /// <summary>Makes DllImport("kelma") load path; null on success, else why not.</summary>
        static string PointLoaderAt(string path)
        {
            if (IsWindows())
            {
                // A module loaded by its full path answers every later load of "kelma.dll".
                return LoadLibraryW(path) != IntPtr.Zero
                           ? null
                           : "LoadLibrary failed with error " + Marshal.GetLastWin32Error();
            }
            if (Type.GetType("Mono.Runtime") != null)
            {
                // Mono resolves DllImport names through its map: point "kelma" at the file.
                MonoDllMapInsert(IntPtr.Zero, Library, null, path, null);
                return null;
            }
            return "this runtime offers no way to point DllImport at a file; the system's search decides";
        }

        const string Library = KelmaNative.Library;
#endif
    }
}
