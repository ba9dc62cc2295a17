"""Checks power-grid AI checkpoint and complete lines (one per stdin line) against the key order
of their format: the fixed prefix, every key once in its place, 24 attack rows of eight numbers
and 24 position rows with exactly three decimals. Prints each fault, or "ok"."""
import re
import sys

TEAM = lambda *names: [f"team{t}{n}" for n in names for t in "AB"]  # noqa: E731

DEPLOYABLE = ["deployableCapacity", "deployableActiveHighWater", "deployableTeamAHighWater",
              "deployableTeamBHighWater", "deployableServiceSampleHighWater",
              "deployableOperationalHighWater", "deployableTargetedHighWater",
              "deployableTargetCandidateHighWater", "deployableConfigurationMask",
              "deployableFireSequenceHighWater"]

CHECKPOINT = (["schema", "tick", "final", "bots", "completedFixedTick", "strategicTick",
               "activeProjectiles", "baseStateHash", "stateHash", "updatedBots", "movedBots"] +
              TEAM("ObjectiveMask", "SocketDamage", "SocketsDestroyed",
                   "DirectorExecutionCapacitySignature", "DirectorCutTarget",
                   "DirectorCutProgressUnits", "DirectorCutAcceptedDamage",
                   "DirectorCutStalledTarget") +
              ["attackBudgetEvaluations", "attackBudgetWithdrawals", "attackBudgetResumes",
               "attackSquadStageTicks", "structureStandoffTicks", "hostilePressureTicks",
               "validFireOpportunityTicks", "primaryFireRequestTicks", "powerStarvedAttackTicks",
               "plasmaLaunches", "projectileHits"] + DEPLOYABLE +
              ["botAttackRows", "botPositionRows"])

COMPLETE = (["tick", "stateHash", "bots", "organic", "interventions", "updatedBots", "movedBots",
             "minUpdates", "minMovementTicks"] +
            TEAM("ObjectiveMask", "Constructions", "SocketDamage", "SocketsDestroyed",
                 "HangarDamage", "HangarsDisabled", "CaptureStarts", "MaxCapturePermille",
                 "CapturesCompleted", "TargetAcquisitions", "RaiderTargetAcquisitions",
                 "DirectorPlans", "DirectorAssignments", "DirectorExecutionCapacitySignature",
                 "DirectorCutTarget", "DirectorCutProgressUnits", "DirectorCutAcceptedDamage",
                 "DirectorCutStalledTarget") +
            ["directorCapacityViolations", "plasmaLaunches", "projectileHits", "deaths",
             "respawns", "peakProjectiles", "peakWeaponFx", "safetyRecoveries",
             "safetyPlayerMask", "stuckRecoveries", "routeInvalidations",
             "missionRecoveryReplans", "unexplainedStationaryEvents",
             "maximumUnexplainedStationaryTicks", "energyRecoveryStarts",
             "energyRecoveryCompletes", "objectiveChanges", "tacticalDiversions",
             "tacticalResumes", "combatTargetChanges", "attackBudgetEvaluations",
             "attackBudgetWithdrawals", "attackBudgetResumes", "attackSquadStageTicks",
             "structureStandoffTicks", "hostilePressureTicks", "validFireOpportunityTicks",
             "primaryFireRequestTicks", "powerStarvedAttackTicks",
             "minimumAttackRetreatEnergyMilli", "poolCapacity", "poolActiveHighWater",
             "poolExhaustions"] + DEPLOYABLE +
            ["audioAvailable", "audioObservedFrames", "audioFrameCapacity",
             "audioFrameSourcesHighWater", "audioPendingCapacity", "audioOneShotCapacity",
             "audioSemanticVoiceCapacity", "audioCueAttempts", "audioCueAdmissions",
             "audioPendingEvictions", "audioVoiceSteals", "audioPlasmaCueAttempts",
             "audioPlasmaCueAdmissions", "audioExplosionCueAttempts",
             "audioExplosionCueAdmissions", "audioSonicCueAttempts", "audioSonicCueAdmissions",
             "audioSemanticAttempts", "audioSemanticAdmissions", "audioSemanticSuppressions",
             "audioOneShotHighWater", "audioSemanticHighWater",
             "presentationAvailable", "presentationObservedFrames", "presentationMeshCapacity",
             "presentationMeshHighWater", "presentationUiPaintCapacity",
             "presentationUiPaintHighWater", "presentationDeployableCapacity",
             "presentationDeployableHighWater", "presentationDeployableMeshCapacity",
             "presentationDeployableMeshHighWater", "presentationVisibleDeployableMeshHighWater",
             "networkBudgetAvailable", "networkObservedSnapshots", "networkDenseSnapshots",
             "networkStrategicStateCapacityBytes", "networkStrategicStateBytesHighWater",
             "networkDenseStrategicStateBytesHighWater", "networkStrategicChunkCapacity",
             "networkStrategicChunkHighWater", "networkStrategicDeployableCapacity",
             "networkStrategicDeployableHighWater", "networkDatagramCapacityBytes",
             "networkDatagramBytesHighWater", "networkEventCapacity", "networkEventHighWater"])

INTEGER = re.compile(r"-?(0|[1-9][0-9]*)$")
HEX64 = re.compile(r"[0-9a-f]{64}$")
ATTACK = re.compile(r"(0|[1-9][0-9]*):(0|[1-9][0-9]*):-?(0|[1-9][0-9]*):-?[0-3]:[01]"
                    r":(0|[1-9][0-9]*):(0|[1-9][0-9]*):(0|[1-9][0-9]*)$")
POSITION = re.compile(r"(0|[1-9][0-9]*)(:-?[0-9]+\.[0-9]{3}){3}$")


def check(line, prefix, keys, faults):
    if not line.startswith(prefix):
        faults.append(f"prefix of {line[:40]!r}")
        return
    pairs = [w.split("=", 1) for w in line[len(prefix):].split(" ")]
    names = [p[0] for p in pairs]
    if names != keys:
        for i, (got, want) in enumerate(zip(names + [None] * len(keys), keys + [None] * len(names))):
            if got != want:
                faults.append(f"key {i}: {got!r} where {want!r} belongs")
                break
        return
    for name, value in pairs:
        if name in ("baseStateHash", "stateHash"):
            ok = HEX64.match(value)
        elif name == "schema":
            ok = value == "power-grid-ai-authoritative-v17"
        elif name == "botAttackRows":
            rows = value.split(",")
            ok = len(rows) == 24 and all(ATTACK.match(r) for r in rows)
        elif name == "botPositionRows":
            rows = value.split(",")
            ok = len(rows) == 24 and all(POSITION.match(r) for r in rows)
        else:
            ok = INTEGER.match(value)
        if not ok:
            faults.append(f"{name}={value[:80]!r}")


def main():
    faults = []
    for line in sys.stdin.read().splitlines():
        if line.startswith("[power-grid-ai] checkpoint "):
            check(line, "[power-grid-ai] checkpoint ", CHECKPOINT, faults)
        elif line.startswith("[power-grid-ai] complete "):
            check(line, "[power-grid-ai] complete ", COMPLETE, faults)
        else:
            faults.append(f"unknown line {line[:40]!r}")
    print("\n".join("FAULT: " + f for f in faults) if faults else "ok")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
