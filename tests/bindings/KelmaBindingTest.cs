// The C# binding against the native library and the controller simulator, under Mono. Run
// through tests/hosts/run-with-simulator.sh (remembered simulator port in a private TMPDIR; the
// simulator's command record in KELMA_SIM_LOG); the library is found on LD_LIBRARY_PATH.
using System;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Threading;
using Kelma;

static class KelmaBindingTest
{
    static int failures;

    static void Expect(bool condition, string what)
    {
        Console.WriteLine((condition ? "ok   " : "FAIL ") + what);
        if (!condition)
            ++failures;
    }

    static void ExpectThrows<T>(Action action, string messagePart, string what) where T : Exception
    {
        try
        {
            action();
            Expect(false, what + " (nothing thrown)");
        }
        catch (T e)
        {
            Expect(e.Message.Contains(messagePart), what + ": " + e.Message);
        }
    }

    static bool WaitForCommand(string command)
    {
        var deadline = DateTime.UtcNow.AddSeconds(10);
        var log = Environment.GetEnvironmentVariable("KELMA_SIM_LOG");
        while (DateTime.UtcNow < deadline)
        {
            using (var stream = new FileStream(log, FileMode.Open, FileAccess.Read, FileShare.ReadWrite))
            using (var reader = new StreamReader(stream))
            {
                if (reader.ReadToEnd().Split('\n').Contains(command))
                    return true;
            }
            Thread.Sleep(10);
        }
        return false;
    }

    static void Layout()
    {
        Expect(Marshal.SizeOf(typeof(KelmaPacket)) == 336, "the packet marshals to 336 bytes");
        Expect(Marshal.OffsetOf(typeof(KelmaPacket), "roll").ToInt32() == 40, "roll at byte 40");
        Expect(Marshal.OffsetOf(typeof(KelmaPacket), "commandCount").ToInt32() == 72, "commandCount at byte 72");
        Expect(Marshal.OffsetOf(typeof(KelmaPacket), "commandData").ToInt32() == 80, "commandData at byte 80");
        // The sizes and offsets kelma.h checks at compile time.
        Expect(Marshal.SizeOf(typeof(KelmaCycleReport)) == 192 && KelmaCycleReport.Create().size == 192,
               "the cycle report is 192 bytes");
        Expect(Marshal.OffsetOf(typeof(KelmaCycleReport), "targets").ToInt32() == 76 &&
               Marshal.OffsetOf(typeof(KelmaCycleReport), "telemetry").ToInt32() == 108 &&
               Marshal.OffsetOf(typeof(KelmaCycleReport), "clamps").ToInt32() == 160,
               "the cycle report's fields at their offsets");
        Expect(Marshal.SizeOf(typeof(KelmaTelemetry)) == 40 && KelmaTelemetry.Create().size == 40, "telemetry is 40 bytes");
        Expect(Marshal.OffsetOf(typeof(KelmaTelemetry), "attitudePitch").ToInt32() == 36, "attitudePitch at byte 36");
        Expect(Marshal.SizeOf(typeof(KelmaPose)) == 40 && KelmaPose.Create().size == 40, "a pose is 40 bytes");
        Expect(Marshal.OffsetOf(typeof(KelmaPose), "timeNs").ToInt32() == 8, "timeNs at byte 8");
        Expect(Marshal.OffsetOf(typeof(KelmaPose), "heave").ToInt32() == 36, "heave at byte 36");
        Expect(Marshal.SizeOf(typeof(KelmaCueing)) == 204 && KelmaCueing.Create().size == 204, "cueing is 204 bytes");
        Expect(Marshal.OffsetOf(typeof(KelmaCueing), "mode").ToInt32() == KelmaCueing.FirstLayoutSize, "mode after the first layout");
        Expect(Marshal.OffsetOf(typeof(KelmaCueing), "perceivedOnsetGain").ToInt32() == 164 &&
               Marshal.OffsetOf(typeof(KelmaCueing), "perceivedMaxAccel").ToInt32() == 200,
               "the perceived mode's fields at their offsets");
        Expect(Marshal.OffsetOf(typeof(KelmaCueing), "tiltGain").ToInt32() == 56, "tiltGain at byte 56");
        Expect(Marshal.OffsetOf(typeof(KelmaCueing), "channelGain").ToInt32() == 120, "channelGain at byte 120");
    }

    static void Cueing(KelmaSeat seat)
    {
        var parameters = seat.GetCueing();
        Expect(parameters.rotationWr[2] == 2.5f, "the default yaw washout reads back");
        parameters.rotationWr[2] = 2.0f;
        seat.SetCueing(parameters);
        Expect(seat.GetCueing().rotationWr[2] == 2.0f, "the yaw washout set reads back");
        parameters.mode = KelmaCueing.Perceived;
        parameters.perceivedHorizon = 1.5f;
        seat.SetCueing(parameters);
        Expect(seat.GetCueing().mode == KelmaCueing.Perceived && seat.GetCueing().perceivedHorizon == 1.5f,
               "the perceived mode and its horizon read back");
        parameters.perceivedOnsetGain[1] = float.NaN;
        ExpectThrows<ArgumentException>(() => seat.SetCueing(parameters), "refused", "a NaN onset gain is refused");
        Expect(KelmaSeat.BackLog.Contains("perceivedOnsetGain"), "the refused perceived field is named");
        parameters.perceivedOnsetGain[1] = 0.0f;
        parameters.mode = KelmaCueing.Classical;
        seat.SetCueing(parameters);
        parameters.tiltWn = 0.0f;
        ExpectThrows<ArgumentException>(() => seat.SetCueing(parameters), "refused", "a tiltWn of 0 is refused");
        Expect(KelmaSeat.BackLog.Contains("tiltWn"), "the refused field is named");
        var bad = KelmaTelemetry.Create();
        bad.rateYaw = float.NaN;
        ExpectThrows<ArgumentException>(() => seat.WriteTelemetry(bad), "refused", "a NaN rate is refused");
        var telemetry = KelmaTelemetry.Create();
        telemetry.rateYaw = 0.5f; // 0.5 t e^(-2 t): at most 0.092 rad, at 0.5 s
        var deadline = DateTime.UtcNow.AddSeconds(10);
        var pose = seat.GetPose();
        while (pose.yaw <= 0.05f && DateTime.UtcNow < deadline)
        {
            seat.WriteTelemetry(telemetry);
            Thread.Sleep(5);
            pose = seat.GetPose();
        }
        Expect(pose.yaw > 0.05f && pose.timeNs > 0, "telemetry moves the pose sent");
        Expect(seat.CueingClamps == 0, "no clamp within the workspace");
        seat.StopCueing();
        // The rotation washes out through neutral (no lasting angle: it swings a little past it,
        // which would show in the yaw actuator's command) and the cueing ends at rest.
        deadline = DateTime.UtcNow.AddSeconds(20);
        while (Math.Abs(seat.GetPose().yaw) > 1e-5f && DateTime.UtcNow < deadline)
            Thread.Sleep(10);
        Expect(Math.Abs(seat.GetPose().yaw) <= 1e-5f, "the cue washes out to rest");
    }

    static void Safety(KelmaSeat seat)
    {
        Expect(Marshal.SizeOf(typeof(KelmaSafety)) == 84 && KelmaSafety.Create().size == 84, "kelma_safety is 84 bytes");
        Expect(Marshal.OffsetOf(typeof(KelmaSafety), "stopTime").ToInt32() == 80, "stopTime at byte 80");
        var four = KelmaSafety.Defaults(4);
        Expect(four.flags == KelmaSafety.On && four.velocity[3] == 1.5f, "the four-actuator defaults");
        Expect(seat.GetSafety().flags == 0, "the limiter is off until set");
        seat.SetSafety(four);
        Expect(seat.GetSafety().acceleration[3] == 100.0f, "the limits set read back");
        var bad = KelmaSafety.Defaults(6);
        bad.velocity[1] = -1.0f;
        ExpectThrows<ArgumentException>(() => seat.SetSafety(bad), "refused", "a negative velocity is refused");
        Expect(KelmaSeat.BackLog.Contains("velocity[1]"), "the refused field is named");
        Expect(seat.SafetyCuts.Length == 18, "18 activation counts");
        seat.Stop();
        var deadline = DateTime.UtcNow.AddSeconds(10);
        while (seat.StopState != KelmaStopState.Held && DateTime.UtcNow < deadline)
            Thread.Sleep(10);
        Expect(seat.StopState == KelmaStopState.Held, "the stop holds the seat");
        seat.Resume();
        while (seat.StopState != KelmaStopState.None && DateTime.UtcNow < deadline)
            Thread.Sleep(10);
        Expect(seat.StopState == KelmaStopState.None, "the resume ends the stop");
    }

    static void RawCommands()
    {
        var packet = KelmaPacket.Create();
        packet.SetCommands("lock;", "unlock;");
        Expect(packet.commandCount == 2 && packet.commandStride == 8, "two commands share the stride 8");
        Expect(packet.commandData[8] == (byte)'u' && packet.commandData[7] == 0, "the second starts at byte 8");
        packet.SetCommands(new string('a', 254) + ";");
        Expect(packet.commandStride == 256, "255 characters and the terminator fit");
        ExpectThrows<ArgumentException>(() => packet.SetCommands(new string('x', 256)), "need 257 bytes",
                                        "a command over 255 characters is refused");
        ExpectThrows<ArgumentException>(() => packet.SetCommands(Enumerable.Repeat("aaaaaaaaaaaaaaa;", 17).ToArray()),
                                        "need 289 bytes", "commands over 256 bytes together are refused");
        ExpectThrows<ArgumentException>(() => packet.SetCommands(""), "empty", "an empty command is refused");
    }

    static void WithoutAnInstance()
    {
        var idle = new KelmaSeat();
        Expect(idle.State == KelmaState.NotOpen, "state NotOpen before any open");
        Expect(idle.Version == "", "version empty before any open");
        Expect(idle.IsRunning, "running before any open");
        Expect(!idle.AxisProcessingMode, "axis processing false before any open");
        Expect(!idle.IsReady && !idle.IsParked && !idle.Reconnect, "not ready, parked or reconnecting");
        Expect(idle.SerialNumber == "", "no serial number before any open");
        ExpectThrows<KelmaException>(() => idle.GetPose(), "not open", "no pose before any open");
        ExpectThrows<ArgumentException>(() => idle.WriteTelemetry(KelmaTelemetry.Create()), "no open seat",
                                        "no telemetry taken before any open");
        Expect(idle.GetInfo() == null, "no seat driven before any open");
        ExpectThrows<KelmaException>(() => idle.ReadCycles(new KelmaCycleReport[4]), "not open",
                                     "no cycle reports before any open");
        int levels = 0;
        KelmaSeat.SetLibraryLogLevelCallback((level, message) => Interlocked.Increment(ref levels));
        KelmaSeat.SetLibraryLogLevelCallback(null);
    }

    // The seat driven and the cycle reports, with axis processing off.
    static void Reports(KelmaSeat seat)
    {
        var info = seat.GetInfo();
        Expect(info != null && !info.Lan && info.Model == 0 && info.SerialNumber == "KELMA-SN-000001" &&
               info.Identification == "KELMA-DEVICE" && info.Port.StartsWith("pts/"),
               "the seat driven: " + (info == null ? "none" : info.Port));
        var packet = KelmaPacket.Create();
        packet.axis1 = 0.25f;
        packet.axis2 = 0.75f;
        packet.speedAxis123 = 0.5f;
        seat.Write(packet);
        Expect(WaitForCommand("p40BF8080;"), "the reported packet reaches the controller");
        var reports = new KelmaCycleReport[256];
        var last = KelmaCycleReport.Create();
        bool found = false;
        var deadline = DateTime.UtcNow.AddSeconds(10);
        while (!found && DateTime.UtcNow < deadline)
        {
            int count = seat.ReadCycles(reports);
            for (int i = 0; i < count; ++i)
            {
                Expect(reports[i].cycle == last.cycle + 1 || last.cycle == 0, "reports in order, none lost");
                last = reports[i];
            }
            found = count > 0 && last.targets[1] == 0.75f;
        }
        Expect(found && last.size == 192 && last.link == KelmaCycle.LinkSerial && last.targetCount == 4 &&
               last.targets[0] == 0.25f && last.targets[4] == 0.0f && last.speed == 0.5f &&
               (last.flags & KelmaCycle.PositionSent) != 0 && last.lost == 0,
               "the last report is what the controller was sent");
        Expect(seat.ReadCycles(reports) == 0 || reports[0].cycle > last.cycle, "each report is read once");
    }

    static void BadPackets(KelmaSeat seat)
    {
        ExpectThrows<ArgumentNullException>(() => seat.Write((byte[])null), "336", "a null packet is refused");
        ExpectThrows<ArgumentException>(() => seat.Write(new byte[100]), "holds 100 bytes",
                                        "a short packet buffer is refused");
        ExpectThrows<ArgumentException>(() => seat.Write(default(KelmaPacket)), "KelmaPacket.Create",
                                        "a packet without its command buffer is refused");
    }

    static void Drive()
    {
        KelmaSeat.ClearBackLog();
        using (var seat = KelmaSeat.Open())
        {
            Expect(seat.Version == "1.4.0", "version 1.4.0 while open");
            BadPackets(seat);
            int cycles = 0;
            seat.SetUpdateCallback(() => Interlocked.Increment(ref cycles));
            Expect(seat.WaitUntilReady(20000) && seat.IsReady, "ready");
            Expect(seat.SerialNumber == "KELMA-SN-000001", "the serial number reads back");
            Expect(WaitForCommand("p80808080;"), "the initial packet reaches the controller");
            Cueing(seat);
            Safety(seat);
            var packet = KelmaPacket.Create();
            packet.speedAxis123 = 0.5f;
            packet.pitch = 1.0f;
            seat.Write(packet);
            Expect(WaitForCommand("p03FCFC80;"), "pitch 1 moves the seat");
            Expect(WaitForCommand("a8080FFFF;"), "the speed reaches the controller");
            packet.SetCommands("x1;", "x2;");
            seat.Write(packet);
            Expect(WaitForCommand("x2;"), "raw commands reach the controller");
            seat.SetUpdateCallback(null);
            Expect(Interlocked.CompareExchange(ref cycles, 0, 0) > 0, "the update callback ran on each cycle");

            seat.Reconnect = true;
            Expect(seat.Reconnect, "reconnection on reads back");
            seat.Reconnect = false;
            ExpectThrows<ArgumentOutOfRangeException>(() => seat.HostTimeoutMs = 10, "50 to 60000",
                                                      "a host timeout of 10 ms is refused");
            seat.HostTimeoutMs = 100;
            Expect(seat.HostTimeoutMs == 100, "the host timeout reads back");
            var parkDeadline = DateTime.UtcNow.AddSeconds(10);
            while (!seat.IsParked && DateTime.UtcNow < parkDeadline)
                Thread.Sleep(10);
            Expect(seat.IsParked, "parked after 100 ms without a write");
            seat.HostTimeoutMs = 0;
            seat.Write(packet);
            while (seat.IsParked && DateTime.UtcNow < parkDeadline)
                Thread.Sleep(10);
            Expect(!seat.IsParked, "a write ends the park");

            var record = Path.Combine(Environment.GetEnvironmentVariable("TMPDIR"), "drive.kelmarec");
            seat.StartRecording(record);
            ExpectThrows<KelmaException>(() => seat.StartRecording(record), "returned -1",
                                         "a second recording is refused");
            packet.SetCommands();
            packet.speedAxis123 = 0.6f;
            seat.Write(packet);
            Expect(WaitForCommand("a9980FFFF;"), "a new speed reaches the controller while recording");
            seat.StopRecording();
            ExpectThrows<KelmaException>(() => seat.StopRecording(), "no recording runs",
                                         "stopping with no recording is refused");
            Expect(new FileInfo(record).Length > 16, "the recording holds its header and packets");

            seat.AxisProcessingMode = false;
            var bytes = new byte[336];
            var handle = GCHandle.Alloc(bytes, GCHandleType.Pinned);
            var direct = KelmaPacket.Create();
            direct.axis1 = 0.0f;
            direct.axis2 = 1.0f;
            Marshal.StructureToPtr(direct, handle.AddrOfPinnedObject(), false);
            handle.Free();
            seat.Write(bytes);
            Expect(WaitForCommand("p03FC8080;"), "a packet of bytes with axis processing off");
            Reports(seat);

            seat.OriginMode = true;
            Expect(seat.OriginMode, "origin mode reads back");
            Expect(WaitForCommand("pFF000080;"), "origin mode drives to the origin");
            Expect(seat.State == KelmaState.Running && seat.IsRunning, "running");
            ExpectThrows<KelmaException>(() => KelmaSeat.Open(), "open already", "a second open is refused");
        }
        Expect(new KelmaSeat().State == KelmaState.NotOpen, "closed by Dispose");
        var log = KelmaSeat.BackLog;
        Expect(log.Contains("Successfully connected to the KELMA.\n"), "the backlog reads back");
        Expect(KelmaSeat.BackLogSize == log.Length, "the backlog size counts its bytes");
    }


    // The delegate the library holds: a static method marked for native calls (the only kind
    // IL2CPP marshals), whatever the callback; each seat's state rides in its user pointer.
    static bool NativeSafe(object holder, string field)
    {
        var flags = System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance |
                    System.Reflection.BindingFlags.Static;
        var callback = (Delegate)typeof(KelmaSeat).GetField(field, flags).GetValue(holder);
        return callback != null && callback.Method.IsStatic &&
               callback.Method.GetCustomAttributes(false).Any(a => a.GetType().Name == "MonoPInvokeCallbackAttribute");
    }

    static void LogCallbacks()
    {
        var first = new System.Collections.Concurrent.ConcurrentQueue<string>();
        var second = new System.Collections.Concurrent.ConcurrentQueue<string>();
        using (var a = new KelmaSeat(null, "ttyNONE1"))
        using (var b = new KelmaSeat(null, "ttyNONE2"))
        {
            a.SetLogCallback(message => first.Enqueue(message));
            b.SetLogCallback(message => { second.Enqueue(message); throw new InvalidOperationException("kept in C#"); });
            a.SetLogLevelCallback((level, message) => {});
            Expect(NativeSafe(a, "logCallback") && NativeSafe(b, "logCallback") && NativeSafe(a, "logLevelCallback"),
                   "a seat's log callbacks reach the library as static [MonoPInvokeCallback] methods");
            a.OpenAsync();
            b.OpenAsync();
            Expect(!a.WaitUntilReady(60000) && !b.WaitUntilReady(60000), "no controller on either port: neither is ready");
            var deadline = DateTime.UtcNow.AddSeconds(20);
            while ((!first.Contains("KELMA thread has ended.") || !second.Contains("KELMA thread has ended.")) &&
                   DateTime.UtcNow < deadline)
                Thread.Sleep(10);
            Expect(first.Count(m => m == "KELMA thread has ended.") == 1 &&
                   second.Count(m => m == "KELMA thread has ended.") == 1,
                   "each seat's callback gets its own seat's messages, once (an exception stays in C#)");
        }
        KelmaSeat.SetLibraryLogCallback(message => {});
        KelmaSeat.SetLibraryLogLevelCallback((level, message) => {});
        Expect(NativeSafe(null, "libraryLogCallback") && NativeSafe(null, "libraryLogLevelCallback"),
               "the library-wide log callbacks are static [MonoPInvokeCallback] methods");
        KelmaSeat.SetLibraryLogCallback(null);
        KelmaSeat.SetLibraryLogLevelCallback(null);
        using (var any = new KelmaSeat(null, null))
            Expect(any.State == KelmaState.NotOpen, "a handle without a choice is made closed");
    }

    static int Main()
    {
        Layout();
        RawCommands();
        WithoutAnInstance();
        Drive();
        LogCallbacks();
        Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
