// Two seats at once through the C# binding: one chosen by its serial number, one by its port
// (run by tests/hosts/run-with-seats.sh).
using System;
using System.Threading;
using Kelma;

static class TwoSeats
{
    static void Drive(KelmaSeat seat, float pitch)
    {
        var packet = KelmaPacket.Create();
        packet.speedAxis123 = 0.5f;
        packet.pitch = pitch;
        for (int i = 0; i < 50; ++i)
        {
            seat.Write(packet);
            Thread.Sleep(10);
        }
    }

    static int Main()
    {
        string serial = Environment.GetEnvironmentVariable("KELMA_SEAT_SERIAL");
        string port = Environment.GetEnvironmentVariable("KELMA_SEAT_PORT");
        using (var first = KelmaSeat.Open(serial: serial))
        using (var second = KelmaSeat.Open(port: port))
        {
            foreach (var seat in new[] { first, second })
            {
                if (!seat.WaitUntilReady(20000))
                {
                    Console.Error.WriteLine("not ready: " + seat.State + "\n" + seat.Messages);
                    return 1;
                }
            }
            if (first.SerialNumber != serial || second.SerialNumber != "KELMA-SN-000202")
            {
                Console.Error.WriteLine("serial numbers " + first.SerialNumber + ", " + second.SerialNumber);
                return 1;
            }
            if (KelmaSeat.StateName((int)first.State) != "Running")
                return 1;
            Drive(first, 1.0f);
            Drive(second, -1.0f);
            try
            {
                new KelmaSeat(serial, null).Dispose();
                Console.Error.WriteLine("a second seat took the same serial number");
                return 1;
            }
            catch (KelmaException)
            {
            }
        }
        return 0;
    }
}
