// kelmactl play --help.
#pragma once

namespace kelmactl {

inline constexpr const char* kPlayHelp =
    "usage: kelmactl play [--game NAME|auto] [--listen PORT] [--forward HOST:PORT]...\n"
    "                     [--seat SERIAL | --port NAME] [--profile FILE] [--record FILE]\n"
    "                     [--host-timeout MS] [--outsim-opts HEX] [--network]\n"
    "                     [--dashboard [--dashboard-listen HOST:PORT [--allow-remote]]]\n"
    "                     [--channel NAME]\n"
    "  Listens for a game's UDP telemetry and drives the seat from it through the library's\n"
    "  motion cueing (docs/games.md tells how to switch each game's telemetry on).\n"
    "  --game NAME   forza, f1, dirt, beamng, lfs or xplane; auto (the default) listens on every\n"
    "                game's default port and takes the first game it recognises\n"
    "  --listen PORT the UDP port instead of the game's default (forza 5607, f1 and dirt 20777,\n"
    "                beamng 4444, lfs 4123, xplane 49003)\n"
    "  --forward HOST:PORT  every datagram re-sent unchanged to HOST:PORT at once (dashboards,\n"
    "                other tools), as often as given\n"
    "  --seat SERIAL / --port NAME  only that controller / that port\n"
    "  --profile FILE  this profile; else profiles/<game>.json of the library's profile folder\n"
    "                (docs/profiles.md) when it exists, else the library's own choice\n"
    "  --record FILE a motion recording (kelmactl plot shows it)\n"
    "  --host-timeout MS  no telemetry for MS (50 to 60000; 250) parks the seat: a paused game,\n"
    "                a menu, a race that is off, or a game gone quiet; driving resumes gently\n"
    "  --outsim-opts HEX  Live for Speed's \"OutSim Opts\" of cfg.txt (a \"LFST\" packet)\n"
    "  --network     listen on every interface, for a game on a console or another computer\n"
    "                (else on 127.0.0.1 only: a game on this computer)\n"
    "  --dashboard   also serves kelmactl dashboard's page for this seat (docs/dashboard.md);\n"
    "                --dashboard-listen as dashboard's --listen\n"
    "  --channel NAME  switches the library's local channel on under NAME, so that this\n"
    "                user's kelmactl dashboard --attach NAME watches the seat and kelmactl\n"
    "                stop NAME stops it (docs/dashboard.md)\n"
    "  The first host that sends drives the seat; others are counted and forwarded only.\n"
    "  Ctrl-C makes the software stop (the seat ramps to its origin and holds), then closes.\n";

}  // namespace kelmactl
