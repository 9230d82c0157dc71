// Moves the seat from C#: opens the library, waits for the start-up, pitches the seat for three
// seconds at 100 packets a second, and closes. Build with Kelma.cs beside it.
using System;
using System.Threading;
using Kelma;

static class MoveSeat
{
    static int Main()
    {
        using (var seat = KelmaSeat.Open())
        {
            if (!seat.WaitUntilReady(20000))
            {
                Console.WriteLine("no platform: state " + seat.State + "\n" + KelmaSeat.BackLog);
                return 1;
            }
            var packet = KelmaPacket.Create();
            packet.speedAxis123 = 0.5f;
            for (int i = 0; i < 300; ++i)
            {
                packet.pitch = 0.3f * (float)Math.Sin(i * 0.02 * Math.PI);
                seat.Write(packet);
                Thread.Sleep(10);
            }
            Console.WriteLine("kelma " + seat.Version + ", state " + seat.State);
        }
        Console.Write(KelmaSeat.BackLog);
        return 0;
    }
}
