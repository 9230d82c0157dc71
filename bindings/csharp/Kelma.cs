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
//
// Copyright (c) Travenor. MIT License.
using System;
using System.Runtime.InteropServices;
using System.Text;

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
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kelmaGetBackLog();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint kelmaGetBackLogSize();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kelmaClearBackLog();
    }

    /// <summary>Thrown when the library refuses a call (not open, open already).</summary>
    public class KelmaException : Exception
    {
        public KelmaException(string message) : base(message) {}
    }

    /// <summary>The library-wide instance: Open() (or the constructor of a using block) opens
    /// it, Dispose() closes it. The flat functions have one instance, so one seat is open at a
    /// time.</summary>
    public sealed class KelmaSeat : IDisposable
    {
        bool open;
        // Only held, never read: it keeps the delegate alive for as long as the library may call it.
#pragma warning disable 0414
        static KelmaUpdateCallback updateCallback;
#pragma warning restore 0414

        /// <summary>Opens the library: finds the controller (the port search runs on this
        /// thread) and starts the update thread.</summary>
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

        /// <summary>Stops the update thread and waits for it (how long: docs/api.md, "Threads
        /// and blocking").</summary>
        public void Dispose()
        {
            if (open)
            {
                open = false;
                KelmaNative.kelmaClose();
                updateCallback = null; // the update thread has ended
            }
        }

        /// <summary>Hands a copy of the packet to the update thread; never waits for the
        /// device.</summary>
        public void Write(KelmaPacket packet)
        {
            if (packet.commandData == null || packet.commandData.Length != KelmaPacket.CommandBytes)
                throw new ArgumentException("packet.commandData must be " + KelmaPacket.CommandBytes +
                                            " bytes; make packets with KelmaPacket.Create()");
            Check(KelmaNative.kelmaWrite(ref packet));
        }

        /// <summary>Writes a packet already laid out in its 336 bytes.</summary>
        public void Write(byte[] packet)
        {
            if (packet == null)
                throw new ArgumentNullException("packet", "kelmaWrite needs a packet of " + KelmaPacket.Size + " bytes");
            if (packet.Length != KelmaPacket.Size)
                throw new ArgumentException("packet buffer holds " + packet.Length + " bytes; a packet is " +
                                            KelmaPacket.Size, "packet");
            Check(KelmaNative.kelmaWriteBytes(packet));
        }

        /// <summary>The update thread appends every packet it processes to the file at path
        /// (docs/recording.md). Throws KelmaException when a recording runs already or the file
        /// cannot be created (the backlog says why).</summary>
        public void StartRecording(string path)
        {
            if (path == null)
                throw new ArgumentNullException("path");
            // The library takes UTF-8; the default string marshalling would use the ANSI code page.
            if (KelmaNative.kelmaStartRecording(Encoding.UTF8.GetBytes(path + "\0")) != 0)
                throw new KelmaException("kelmaStartRecording(\"" + path + "\") returned -1; see KelmaSeat.BackLog");
        }

        /// <summary>Ends the recording. Throws KelmaException when none runs.</summary>
        public void StopRecording()
        {
            if (KelmaNative.kelmaStopRecording() != 0)
                throw new KelmaException("kelmaStopRecording returned -1: no recording runs");
        }

        static void Check(int result)
        {
            if (result != 0)
                throw new KelmaException("kelmaWrite returned -1: the library is not open");
        }

        public static KelmaState State { get { return (KelmaState)KelmaNative.kelmaGetState(); } }
        public static bool IsRunning { get { return KelmaNative.kelmaIsRunning(); } }
        public static int StatusEXT4 { get { return KelmaNative.kelmaGetStatusEXT4(); } }
        /// <summary>"1.4.0" while open, "" otherwise.</summary>
        public static string Version { get { return Text(KelmaNative.kelmaGetVersion()); } }

        /// <summary>True once the start-up is over and the cycles run, so written packets move
        /// the seat; false before, while reconnecting and after the update thread ended.</summary>
        public static bool IsReady { get { return KelmaNative.kelmaIsReady(); } }

        /// <summary>The controller's serial number; "" before the start-up has read it.</summary>
        public static string SerialNumber { get { return Text(KelmaNative.kelmaGetSerialNumber()); } }

        /// <summary>Calls callback on the library's update thread at the end of every serial
        /// cycle; null removes it. Keep it short: the cycle waits for it.</summary>
        public void SetUpdateCallback(KelmaUpdateCallback callback)
        {
            if (KelmaNative.kelmaSetCallbackUpdateFunction(callback) != 0)
                throw new KelmaException("kelmaSetCallbackUpdateFunction returned -1: the library is not open");
            updateCallback = callback;
        }

        /// <summary>The host watchdog's time-out in ms: 0 off, 50 to 60000 armed.</summary>
        public int HostTimeoutMs
        {
            get { return KelmaNative.kelmaGetHostTimeout(); }
            set
            {
                if (KelmaNative.kelmaSetHostTimeout(value) != 0)
                    throw new ArgumentOutOfRangeException("value", value, "host timeout: 0 (off) or 50 to 60000 ms");
            }
        }

        /// <summary>True while the host watchdog holds the seat parked.</summary>
        public static bool IsParked { get { return KelmaNative.kelmaIsParked(); } }

        /// <summary>Reconnection after a lost link (off after open).</summary>
        public static bool Reconnect
        {
            get { return KelmaNative.kelmaGetReconnect(); }
            set { KelmaNative.kelmaSetReconnect(value); }
        }

        /// <summary>Waits up to timeoutMs for IsReady; ends early with false when the library
        /// stops running.</summary>
        public static bool WaitUntilReady(int timeoutMs)
        {
            var deadline = DateTime.UtcNow.AddMilliseconds(timeoutMs);
            while (!IsReady)
            {
                if (!IsRunning || DateTime.UtcNow >= deadline)
                    return false;
                System.Threading.Thread.Sleep(20);
            }
            return true;
        }

        public static bool OriginMode
        {
            get { return KelmaNative.kelmaGetOriginMode(); }
            set { KelmaNative.kelmaSetOriginMode(value); }
        }

        public static bool AxisProcessingMode
        {
            get { return KelmaNative.kelmaGetAxisProcessingMode(); }
            set { KelmaNative.kelmaSetAxisProcessingMode(value); }
        }

        /// <summary>The diagnostic backlog: the oldest 100 messages since the last clear, each
        /// followed by a line feed.</summary>
        public static string BackLog { get { return Text(KelmaNative.kelmaGetBackLog()); } }
        /// <summary>The size of the backlog text in bytes, not a number of messages.</summary>
        public static uint BackLogSize { get { return KelmaNative.kelmaGetBackLogSize(); } }
        public static void ClearBackLog() { KelmaNative.kelmaClearBackLog(); }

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
