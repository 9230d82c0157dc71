// Drives the simulated controller through the installed NuGet package (run under mono with the
// package's lib folder as the assembly path, no library path), or, with "missing", shows the
// exception of a binding that finds no native library.
using System;
using System.IO;
using System.Linq;
using System.Threading;
using Kelma;

static class DriveSeat
{
    static bool WaitForCommand(string command)
    {
        var deadline = DateTime.UtcNow.AddSeconds(10);
        while (DateTime.UtcNow < deadline)
        {
            using (var stream = new FileStream(Environment.GetEnvironmentVariable("KELMA_SIM_LOG"), FileMode.Open,
                                               FileAccess.Read, FileShare.ReadWrite))
            using (var reader = new StreamReader(stream))
                if (reader.ReadToEnd().Split('\n').Contains(command))
                    return true;
            Thread.Sleep(10);
        }
        return false;
    }

    static int Main(string[] args)
    {
        if (args.Length > 0 && args[0] == "missing")
        {
            try
            {
                KelmaSeat.Open().Dispose();
                Console.WriteLine("opened: no exception");
                return 1;
            }
            catch (KelmaLibraryNotFoundException e)
            {
                Console.WriteLine(e.Message);
                return 0;
            }
        }
        using (var seat = KelmaSeat.Open())
        {
            if (!seat.WaitUntilReady(20000))
            {
                Console.WriteLine("not ready: " + seat.State + "\n" + KelmaSeat.BackLog);
                return 1;
            }
            var packet = KelmaPacket.Create();
            packet.speedAxis123 = 0.5f;
            packet.pitch = 1.0f;
            seat.Write(packet);
            if (!WaitForCommand("p03FCFC80;"))
            {
                Console.WriteLine("pitch 1 never reached the controller");
                return 1;
            }
            Console.WriteLine("drove the simulator with " + KelmaLibrary.Path + ", version " + seat.Version);
        }
        return 0;
    }
}
