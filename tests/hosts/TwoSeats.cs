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
            // Telemetry written to one seat's handle moves that seat's pose alone.
            var cueing = first.GetCueing();
            cueing.rotationWr[2] = 1.0f;
            first.SetCueing(cueing);
            var telemetry = KelmaTelemetry.Create();
            telemetry.rateYaw = 0.2f;
            var deadline = DateTime.UtcNow.AddSeconds(10);
            while (first.GetPose().yaw <= 0.05f && DateTime.UtcNow < deadline)
            {
                first.WriteTelemetry(telemetry);
                Thread.Sleep(5);
            }
            if (first.GetPose().yaw <= 0.05f || second.GetPose().yaw != 0.0f || second.GetCueing().rotationWr[2] != 2.5f)
            {
                Console.Error.WriteLine("cueing: yaw " + first.GetPose().yaw + ", the other seat's " + second.GetPose().yaw);
                return 1;
            }
            first.StopCueing();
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
